// Runs in a script world of its own in every frame. Page script cannot reach this world's
// globals; the web process extension gives it __pavaro_send, which reads the calling frame's
// address and kind natively and carries the call to the host.
//
// The page's interface and this relay talk through a port: an element that the interface
// makes and shows us at document start (once each side is there), and that is never in the
// document afterwards.
// Listeners on the window or in the document are erased by document.open(); the port's are
// not, so a frame whose document is replaced that way keeps its bridge.
(function () {
  "use strict";
  const send = globalThis.__pavaro_send;
  if (typeof send !== "function") return;
  let port = null;
  const deliver = (reply) => port.dispatchEvent(new CustomEvent("__pavaro_reply", { detail: String(reply) }));
  const onCall = (event) => {
    const call = event.detail;
    if (typeof call === "string") send(call, String(self.origin), deliver);
  };
  const onPort = (event) => {
    if (port || !(event.target instanceof Element)) return;
    port = event.target;
    window.removeEventListener("__pavaro_port", onPort, true);
    port.addEventListener("__pavaro_call", onCall);
  };
  window.addEventListener("__pavaro_port", onPort, true);
  // The page's interface may have started before this world did: ask it to show its port again.
  window.dispatchEvent(new Event("__pavaro_relay_ready"));

  // The host hands an event to the page only while the frame's document is of the origin the
  // host admitted; the check runs here, in the document itself, so a page that replaced the
  // admitted one meanwhile never sees it.
  globalThis.__pavaro_host_event = (origin, text) => {
    if (port && String(self.origin) === origin) {
      port.dispatchEvent(new CustomEvent("__pavaro_event", { detail: String(text) }));
    }
  };
})();
