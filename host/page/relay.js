// Runs in a script world of its own in every frame. Page script cannot reach this world's
// globals, so the frame address and frame kind it adds to each call are the frame's real ones.
(function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.__pavaro__;
  if (!handler) return;
  const mainFrame = window.top === window;
  window.addEventListener("__pavaro_call", (event) => {
    const call = event.detail;
    if (typeof call !== "string") return;
    const envelope = JSON.stringify({ url: String(document.location.href), main: mainFrame, call });
    handler.postMessage(envelope).then(
      (reply) => window.dispatchEvent(new CustomEvent("__pavaro_reply", { detail: String(reply) })),
      () => {});
  });
})();
