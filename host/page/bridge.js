// The page-side script interface: one global object, window.__PAVARO__, injected into every
// frame of the window. Every call goes out through core.invoke with the per-run key to a relay in
// a separate script world; the web process extension adds the frame's own address natively
// before the host sees the call. The key is no secret from script in this frame: what protects
// the host is that the frame's address and origin are read where page script cannot reach.
(function () {
  "use strict";
  if (window.__PAVARO__) return;

  const KEY = "@PAVARO_INVOCATION_KEY@";

  // The port to the relay (see the relay's script): shown to it once, then kept out of the
  // document, where document.open() cannot erase its listeners.
  const port = document.createElement("pavaro-port");
  const showPort = () => {
    try {
      (document.documentElement || document).appendChild(port);
      port.dispatchEvent(new Event("__pavaro_port", { bubbles: true }));
    } finally {
      port.remove();
    }
  };
  showPort();
  // The relay's world may start after this script: it says so, and sees the port then.
  window.addEventListener("__pavaro_relay_ready", showPort, { once: true });

  const pending = new Map();
  let nextCallId = 1;

  port.addEventListener("__pavaro_reply", (event) => {
    if (typeof event.detail !== "string") return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    const entry = pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    (reply.ok ? entry.resolve : entry.reject)(reply.value);
  });

  // A call's text: its number, a header with the command and key, and the payload (see the
  // host's reading of it).
  function callText(id, cmd, args) {
    const header = { cmd: String(cmd), key: KEY };
    let payload;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      header.bytes = true;
      payload = JSON.stringify(Array.from(view));
    } else {
      payload = JSON.stringify(args === undefined ? {} : args);
    }
    if (payload === undefined) payload = "null";
    return id + "\n" + JSON.stringify(header) + "\n" + payload;
  }

  function send(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      let text;
      try {
        text = callText(id, cmd, args);
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      port.dispatchEvent(new CustomEvent("__pavaro_call", { detail: text }));
    });
  }

  // Callbacks the host can reach by number (channels and event handlers).
  const callbacks = new Map();
  let nextCallbackId = 1;
  function transformCallback(callback, once) {
    const id = nextCallbackId++;
    callbacks.set(id, (payload) => {
      if (once) callbacks.delete(id);
      if (callback) callback(payload);
    });
    return id;
  }
  function runCallback(id, payload) {
    const callback = callbacks.get(id);
    if (callback) callback(payload);
  }

  class Channel {
    constructor() {
      this.onmessage = () => {};
      this.id = transformCallback((message) => this.onmessage(message));
    }
    toJSON() {
      return "__CHANNEL__:" + this.id;
    }
  }

  let mockedInvoke = null;
  function invoke(cmd, args, options) {
    return mockedInvoke ? Promise.resolve().then(() => mockedInvoke(cmd, args, options)) : send(cmd, args);
  }

  const snake = (name) => name.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase());

  // A module whose methods not written out below become host operations named
  // "<prefix>.<method in snake case>".
  function hostModule(prefix, members) {
    return new Proxy(members, {
      get(target, property) {
        if (property in target) return target[property];
        if (typeof property !== "string" || property === "then") return undefined;
        return (args) => invoke(prefix + "." + snake(property), args);
      },
    });
  }

  // Event listeners of this frame. A listener exists only once the host has admitted it; the
  // host hands events to the relay, which passes them here only while this document is the
  // one the host admitted.
  const listeners = new Map();
  async function listen(event, handler) {
    const id = transformCallback(handler);
    try {
      await invoke("event.listen", { event, handler: id });
    } catch (error) {
      callbacks.delete(id);
      throw error;
    }
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(id);
    return () => unlisten(event, id);
  }
  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
    callbacks.delete(id);
    return invoke("event.unlisten", { event, eventId: id });
  }
  port.addEventListener("__pavaro_event", (message) => {
    let event;
    try {
      event = JSON.parse(message.detail);
    } catch (_) {
      return;
    }
    for (const id of listeners.get(event.event) || []) runCallback(id, { event: event.event, id, payload: event.payload });
  });

  class Size {
    constructor(kind, width, height) {
      this.type = kind;
      this.width = width;
      this.height = height;
    }
  }
  class LogicalSize extends Size {
    constructor(width, height) {
      super("Logical", width, height);
    }
    toPhysical(scale) {
      return new PhysicalSize(this.width * scale, this.height * scale);
    }
  }
  class PhysicalSize extends Size {
    constructor(width, height) {
      super("Physical", width, height);
    }
    toLogical(scale) {
      return new LogicalSize(this.width / scale, this.height / scale);
    }
  }
  class Position {
    constructor(kind, x, y) {
      this.type = kind;
      this.x = x;
      this.y = y;
    }
  }
  class LogicalPosition extends Position {
    constructor(x, y) {
      super("Logical", x, y);
    }
    toPhysical(scale) {
      return new PhysicalPosition(this.x * scale, this.y * scale);
    }
  }
  class PhysicalPosition extends Position {
    constructor(x, y) {
      super("Physical", x, y);
    }
    toLogical(scale) {
      return new LogicalPosition(this.x / scale, this.y / scale);
    }
  }

  const api = {
    app: hostModule("app", {}),
    core: { invoke, Channel, transformCallback, runCallback },
    dpi: { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition },
    event: hostModule("event", { listen, unlisten }),
    image: hostModule("image", {}),
    menu: hostModule("menu", {}),
    mocks: {
      mockIPC(handler) {
        mockedInvoke = handler;
      },
      clearMocks() {
        mockedInvoke = null;
      },
    },
    path: hostModule("path", { sep: "/", delimiter: ":" }),
    tray: hostModule("tray", {}),
    webview: hostModule("webview", {}),
    webviewWindow: hostModule("webview_window", {}),
    window: hostModule("window", {}),
  };
  Object.defineProperty(window, "__PAVARO__", { value: Object.freeze(api), enumerable: false });
})();
