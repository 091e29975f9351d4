// The page-side script interface: one global object, window.__PAVARO__, injected into every
// frame of the window. Every call goes out through core.invoke with the per-run key to a relay in
// a separate script world; the web process extension adds the frame's own address natively
// before the host sees the call.
(function () {
  "use strict";
  if (window.__PAVARO__) return;

  const KEY = "@PAVARO_INVOCATION_KEY@";
  const CALL_EVENT = "__pavaro_call";
  const REPLY_EVENT = "__pavaro_reply";

  const pending = new Map();
  let nextCallId = 1;

  window.addEventListener(REPLY_EVENT, (event) => {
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

  function send(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      const message = { id, cmd: String(cmd), key: KEY };
      if (args instanceof ArrayBuffer) {
        message.bytes = Array.from(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        message.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        message.payload = args === undefined ? {} : args;
      }
      let text;
      try {
        text = JSON.stringify(message);
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: text }));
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

  // Event listeners of this frame; the host delivers events by name.
  const listeners = new Map();
  async function listen(event, handler) {
    const id = transformCallback(handler);
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(id);
    await invoke("event.listen", { event, handler: id });
    return () => unlisten(event, id);
  }
  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
    callbacks.delete(id);
    return invoke("event.unlisten", { event, eventId: id });
  }
  function deliver(event, payload) {
    for (const id of listeners.get(event) || []) runCallback(id, { event, id, payload });
  }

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
    event: hostModule("event", { listen, unlisten, __deliver: deliver }),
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
