// One frame's share of the soak: mixed calls, one after another, for a set time. Each call's
// round trip goes into a bucket of ten seconds; the frame keeps a ledger of the items it made
// and did not delete, which the run compares with the store at the end.
"use strict";

async function soak(name, seconds) {
  const pavaro = window.__PAVARO__;
  const apple = async (op, arg) => JSON.parse(await pavaro.core.invoke("apple", { op, arg: JSON.stringify(arg) }));
  const buckets = [];
  const errors = [];
  const started = performance.now();
  const timed = async (label, call) => {
    const before = performance.now();
    try {
      return await call();
    } catch (error) {
      errors.push(label + ": " + String(error));
      return null;
    } finally {
      const after = performance.now();
      const index = Math.floor((after - started) / 10000);
      (buckets[index] = buckets[index] || []).push(after - before);
    }
  };
  const events = new Map();  // title -> id
  const reminders = new Map();
  const day = Date.UTC(2026, 11, 20);
  let n = 0;
  while (performance.now() - started < seconds * 1000) {
    ++n;
    const title = `${name} ${n}`;
    const start = day + (n % 500) * 3600000;
    const made = await timed("add_event", () => apple("add_event", { title, start, end: start + 1800000, allDay: false, loc: "Soak" }));
    if (made) events.set(title, made.id);
    await timed("events", () => apple("events", { from: day, to: day + 86400000 }));
    const rem = await timed("add_rem", () => apple("add_rem", { title, done: false }));
    if (rem) reminders.set(title, rem.id);
    if (rem) await timed("set_rem", () => pavaro.core.invoke("apple", { op: "set_rem", arg: JSON.stringify({ id: rem.id, done: n % 2 === 0 }) }));
    await timed("reminders", () => apple("reminders", { since: day }));
    await timed("app.name", () => pavaro.core.invoke("app.name"));
    // Every other round deletes what the round before made.
    if (n % 2 === 0) {
      const previous = `${name} ${n - 1}`;
      if (events.has(previous)) {
        await timed("del_event", () => pavaro.core.invoke("apple", { op: "del_event", arg: JSON.stringify({ id: events.get(previous) }) }));
        events.delete(previous);
      }
      if (reminders.has(previous)) {
        await timed("del_rem", () => pavaro.core.invoke("apple", { op: "del_rem", arg: JSON.stringify({ id: reminders.get(previous) }) }));
        reminders.delete(previous);
      }
    }
  }
  const summary = buckets.map((times, index) => {
    const sorted = (times || []).slice().sort((a, b) => a - b);
    const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : null);
    return { at: index * 10, calls: sorted.length, p50: at(0.5), p99: at(0.99), max: sorted.length ? sorted[sorted.length - 1] : null };
  });
  return { name, rounds: n, buckets: summary, errors: errors.slice(0, 20), errorCount: errors.length,
           events: [...events.keys()], reminders: [...reminders.keys()] };
}
