// One frame's share of the soak: mixed calls, one after another, for a set time. Each call's
// round trip goes into a bucket of ten seconds; the frame keeps a ledger of the items it made
// and did not delete, which the run compares with the store at the end. Each round deletes what
// the round `kept` rounds before made, so the store stays the same size once warm: memory that
// still grows then is not the data's.
//
// With a rate, each call waits for its turn on a fixed schedule (a frame's share of the page's
// calls per second) and one late behind its turn goes at once, so the offered load stays the
// same whatever the round trips are; without one, calls go back to back, as many as the host
// answers. A round trip is timed from when the call is made, not from its turn.
"use strict";

const kept = 20;

// The smallest step performance.now() takes here. The pages are served cross-origin isolated
// (*.headers beside them), which gives it its fine resolution; otherwise WebKit steps it in whole
// milliseconds and every percentile is rounded to one.
function timerStep() {
  let smallest = Infinity;
  for (let i = 0; i < 50; i++) {
    const a = performance.now();
    let b = performance.now();
    while (b === a) b = performance.now();
    smallest = Math.min(smallest, b - a);
  }
  return smallest;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `callsPerSecond` is this frame's share; 0 for back to back.
async function soak(name, seconds, callsPerSecond) {
  const pavaro = window.__PAVARO__;
  const apple = async (op, arg) => JSON.parse(await pavaro.core.invoke("apple", { op, arg: JSON.stringify(arg) }));
  // Reads and writes are timed apart: a write waits for the disk (two fsyncs), a read does not.
  const buckets = { all: [], read: [], write: [] };
  // The same round trips as counts in steps of 0.02 ms (the timer's step here), bucket by
  // bucket, so the run can pool every frame's calls into one percentile.
  const histograms = { all: [], read: [], write: [] };
  const byOperation = {};  // label -> every round trip, for where the tail is
  const writes = new Set(["add_event", "add_rem", "set_rem", "del_event", "del_rem"]);
  const errors = [];
  const started = performance.now();
  const interval = callsPerSecond > 0 ? 1000 / callsPerSecond : 0;
  let turns = 0;
  const timed = async (label, call) => {
    if (interval) {
      const due = started + turns++ * interval;
      const wait = due - performance.now();
      if (wait > 0) await sleep(wait);
    }
    const before = performance.now();
    try {
      return await call();
    } catch (error) {
      errors.push(label + ": " + String(error));
      return null;
    } finally {
      const after = performance.now();
      const index = Math.floor((after - started) / 10000);
      (byOperation[label] = byOperation[label] || []).push(after - before);
      const step = Math.round((after - before) / 0.02);
      for (const kind of ["all", writes.has(label) ? "write" : "read"]) {
        (buckets[kind][index] = buckets[kind][index] || []).push(after - before);
        const counts = (histograms[kind][index] = histograms[kind][index] || {});
        counts[step] = (counts[step] || 0) + 1;
      }
    }
  };
  const events = new Map();  // title -> id
  const reminders = new Map();
  const day = Date.UTC(2026, 11, 20);
  let n = 0;
  // The frames share one script thread: a frame that sums up its times while another still
  // calls would hold up that one's replies. So each waits until every frame has stopped calling.
  top.soakCalling = (top.soakCalling || 0) + 1;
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
    const old = `${name} ${n - kept}`;
    if (events.has(old)) {
      await timed("del_event", () => pavaro.core.invoke("apple", { op: "del_event", arg: JSON.stringify({ id: events.get(old) }) }));
      events.delete(old);
    }
    if (reminders.has(old)) {
      await timed("del_rem", () => pavaro.core.invoke("apple", { op: "del_rem", arg: JSON.stringify({ id: reminders.get(old) }) }));
      reminders.delete(old);
    }
  }
  top.soakCalling -= 1;
  while (top.soakCalling > 0) await sleep(50);
  const summarise = (list) => list.map((times, index) => {
    const sorted = (times || []).slice().sort((a, b) => a - b);
    const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : null);
    return { at: index * 10, calls: sorted.length, p50: at(0.5), p99: at(0.99), max: sorted.length ? sorted[sorted.length - 1] : null };
  });
  const summary = summarise(buckets.all);
  const reads = summarise(buckets.read);
  const writeSummary = summarise(buckets.write);
  const operations = Object.fromEntries(Object.entries(byOperation).map(([label, times]) => {
    const sorted = times.slice().sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return [label, { calls: sorted.length, p50: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] }];
  }));
  return { name, rounds: n, callsPerSecond, operations, timerStepMs: timerStep(), buckets: summary, readBuckets: reads, writeBuckets: writeSummary, histograms, errors: errors.slice(0, 20), errorCount: errors.length,
           events: [...events.keys()], reminders: [...reminders.keys()] };
}
