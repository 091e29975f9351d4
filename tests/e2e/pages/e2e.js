// Shared by the end-to-end pages: calling the host through the page interface, writing down
// each outcome in one comparable form, and handing the page's result to the test.
"use strict";

const pavaro = window.__PAVARO__;

// {ok: text} for a call resolved with a string, {okNotString: value} for any other value,
// {err: text} for a rejection.
async function settle(start) {
  try {
    const value = await start();
    return typeof value === "string" ? { ok: value } : { okNotString: value === undefined ? null : value };
  } catch (error) {
    return { err: typeof error === "string" ? error : "thrown: " + String(error) };
  }
}

function invoke(cmd, args) {
  return settle(() => {
    if (!pavaro) throw new Error("no page interface in " + location.href);
    return pavaro.core.invoke(cmd, args);
  });
}

let reported = false;
function report(result) {
  if (reported) return Promise.resolve();
  reported = true;
  return fetch("/__result", { method: "POST", body: JSON.stringify(result) });
}

// Runs rows of [label, start, expected outcome] one after another and lists the rows whose
// outcome differs, with what came instead.
async function check(rows) {
  const failures = [];
  for (const [label, start, expected] of rows) {
    const got = await settle(start);
    if (JSON.stringify(got) !== JSON.stringify(expected)) failures.push({ label, got, expected });
  }
  return failures;
}

function run(body) {
  body().then(report, (error) => report({ pageError: String((error && error.stack) || error) }));
}

window.addEventListener("error", (event) => report({ pageError: String(event.message) }));
