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

  // The host operations each module offers: exactly the ones the access rule can admit, by the
  // host's own names. A method is the name in lower camel case ("is_maximized" is isMaximized)
  // and takes the operation's arguments as one object.
  const granted = {
    app: ["name", "version", "identifier", "host_version", "bundle_kind", "supports_multiple_windows"],
    event: ["emit", "emit_to"],
    image: ["from_bytes", "from_path", "from_rgba", "rgba", "size"],
    menu: ["new", "append", "prepend", "insert", "remove", "remove_at", "items", "find", "popup",
      "make_default", "set_as_app_menu", "set_as_window_menu", "set_as_help_menu",
      "set_as_window_list_menu", "is_enabled", "set_enabled", "is_checked", "set_checked",
      "set_accelerator", "set_icon", "set_text", "text"],
    path: ["resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute", "resolve_bundled_program"],
    resource: ["release"],
    tray: ["new", "find", "remove", "set_icon", "set_icon_as_template", "set_template_icon",
      "set_native_icon", "set_menu", "set_tooltip", "set_title", "show", "hide", "set_temp_dir",
      "set_menu_on_left_click", "set_menu_on_right_click", "show_menu"],
    webview: ["list", "position", "size", "toggle_devtools"],
    window: ["list", "scale_factor", "inner_position", "outer_position", "inner_size",
      "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
      "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
      "is_enabled", "is_always_on_top", "title", "theme", "cursor_position", "current_monitor",
      "primary_monitor", "available_monitors", "monitor_at", "activity_name",
      "scene_identifier", "internal_toggle_maximize", "close", "minimize", "start_dragging",
      "toggle_maximize"],
  };
  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  function methods(family) {
    const result = {};
    for (const name of granted[family]) result[camel(name)] = (args) => invoke(family + "." + name, args);
    return result;
  }
  // A module: the family's operations and the members written out here.
  const hostModule = (family, members) => Object.freeze(Object.assign(methods(family), members));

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

  // Application events arrive as host events of these names, through the same listeners.
  async function addApplicationListener(event, handler) {
    const name = "pavaro://" + event;
    const id = transformCallback(handler);
    try {
      await invoke("app.add_listener", { event, handler: id });
    } catch (error) {
      callbacks.delete(id);
      throw error;
    }
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(id);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(id);
      callbacks.delete(id);
      return invoke("app.remove_listener", { event, eventId: id });
    };
  }

  const api = {
    app: hostModule("app", { addListener: addApplicationListener }),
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
    resource: hostModule("resource", {}),
    tray: hostModule("tray", {}),
    webview: hostModule("webview", {}),
    // A web view window is a window and its web view: both families' operations, on one label.
    webviewWindow: Object.freeze(Object.assign(methods("webview"), methods("window"))),
    window: hostModule("window", {}),
  };
  Object.defineProperty(window, "__PAVARO__", { value: Object.freeze(api), enumerable: false });
})();
