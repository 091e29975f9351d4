// Runs in a script world of its own in every frame. Page script cannot reach this world's
// globals; the web process extension gives it __pavaro_send, which reads the calling frame's
// address and kind natively and carries the call to the host.
(function () {
  "use strict";
  const send = globalThis.__pavaro_send;
  if (typeof send !== "function") return;
  const deliver = (reply) =>
    window.dispatchEvent(new CustomEvent("__pavaro_reply", { detail: String(reply) }));
  window.addEventListener("__pavaro_call", (event) => {
    const call = event.detail;
    if (typeof call === "string") send(call, deliver);
  });
})();
