// The probe: wherever it is loaded, tries the application's command and a granted host query
// and reports where it ran and what each call gave.
"use strict";
run(async () => ({
  href: location.href,
  frame: window.top === window ? "main" : "sub",
  apple: await invoke("apple", { op: "access", arg: "{}" }),
  name: await invoke("app.name"),
}));
