// The week at a glance: the user's events of one week and their reminders, read and changed
// through the application's `apple` command, in a window whose theme and buttons come from the
// host. No framework: the page draws itself again from `state` after every change. A module,
// so that nothing here leaks into the page's global scope but `window.demo`.

const host = window.__PAVARO__;
const DAY_MS = 24 * 60 * 60 * 1000;

const state = {
  weekStart: startOfWeek(new Date()),
  events: [],
  reminders: [],
  access: { events: false, reminders: false },
};

const $ = (id) => document.getElementById(id);

// ---- the `apple` command ------------------------------------------------------------------

// Resolves with the reply's JSON value; rejects with the error text the host gave.
async function apple(op, arg = {}) {
  if (!host) throw "This page runs inside Pavaro: open it with ./scripts/demo.";
  const text = await host.core.invoke("apple", { op, arg: JSON.stringify(arg) });
  return JSON.parse(text);
}

// ---- dates ---------------------------------------------------------------------------------

function startOfDay(date) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}
function addDays(date, days) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}
// Weeks start on Monday.
function startOfWeek(date) {
  const day = startOfDay(date);
  return addDays(day, -((day.getDay() + 6) % 7));
}
function dayValue(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
// "2026-12-17" and "14:30" as a local moment.
function localMoment(day, time = "00:00") {
  const [y, m, d] = day.split("-").map(Number);
  const [h, min] = time.split(":").map(Number);
  return new Date(y, m - 1, d, h, min);
}

const timeFormat = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });
const weekdayFormat = new Intl.DateTimeFormat(undefined, { weekday: "short" });
const weekFormat = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" });

// "9:00 – 9:30 AM", or both ends in full where the engine cannot shorten a range.
function range(format, from, to) {
  return format.formatRange ? format.formatRange(from, to) : `${format.format(from)} – ${format.format(to)}`;
}

// ---- reading the store -----------------------------------------------------------------------

async function loadEvents() {
  if (!state.access.events) return;
  const from = state.weekStart.getTime();
  const to = addDays(state.weekStart, 7).getTime();
  state.events = await apple("events", { from, to });
}

// Open reminders, and those completed since the start of yesterday.
async function loadReminders() {
  if (!state.access.reminders) return;
  const since = addDays(startOfDay(new Date()), -1).getTime();
  state.reminders = await apple("reminders", { since });
}

async function refresh() {
  try {
    await Promise.all([loadEvents(), loadReminders()]);
  } catch (error) {
    toast(String(error));
  }
  render();
}

// ---- changing the store ----------------------------------------------------------------------

async function addEvent({ title, day, start, end, allDay, loc }) {
  const begins = allDay ? localMoment(day) : localMoment(day, start);
  const ends = allDay ? addDays(localMoment(day), 1) : localMoment(day, end);
  if (ends < begins) throw "The event ends before it starts.";
  const added = await apple("add_event", {
    title, start: begins.getTime(), end: ends.getTime(), allDay, loc,
  });
  state.weekStart = startOfWeek(begins);
  await refresh();
  toast(`Added “${title}”`);
  return added.id;
}

async function deleteEvent(id) {
  const event = state.events.find((e) => e.id === id);
  await apple("del_event", { id });
  await refresh();
  if (event) toast(`Deleted “${event.title}”`);
}

async function addReminder(title) {
  const added = await apple("add_rem", { title });
  await refresh();
  return added.id;
}

async function setReminder(id, done) {
  await apple("set_rem", { id, done });
  await refresh();
}

async function deleteReminder(id) {
  await apple("del_rem", { id });
  await refresh();
}

// ---- drawing -------------------------------------------------------------------------------

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// One of five hues for an event, the same for the same title.
function hueOf(title) {
  let hash = 0;
  for (const c of title) hash = (hash * 31 + c.codePointAt(0)) >>> 0;
  return hash % 5;
}

function eventsOn(day) {
  const begins = day.getTime();
  const ends = addDays(day, 1).getTime();
  return state.events
    .filter((e) => e.start < ends && (e.end > begins || (e.end === e.start && e.start >= begins)))
    .sort((a, b) => Number(b.allDay) - Number(a.allDay) || a.start - b.start || a.title.localeCompare(b.title));
}

function eventCard(event) {
  const card = element("article", `event hue-${hueOf(event.title)}`);
  card.dataset.id = event.id;
  const when = event.allDay
    ? "All day"
    : range(timeFormat, new Date(event.start), new Date(event.end));
  card.append(element("div", "event-time", when), element("div", "event-title", event.title || "(no title)"));
  if (event.loc) card.append(element("div", "event-place", event.loc));
  const remove = element("button", "delete", "×");
  remove.type = "button";
  remove.title = "Delete";
  remove.setAttribute("aria-label", `Delete “${event.title}”`);
  remove.addEventListener("click", () => run(() => deleteEvent(event.id), remove));
  card.append(remove);
  return card;
}

function renderWeek() {
  const week = $("week");
  const today = startOfDay(new Date()).getTime();
  const columns = [];
  for (let i = 0; i < 7; i += 1) {
    const day = addDays(state.weekStart, i);
    const column = element("div", "day");
    if (day.getTime() === today) column.classList.add("today");
    if (i >= 5) column.classList.add("weekend");
    const head = element("div", "day-head");
    head.append(element("span", "weekday", weekdayFormat.format(day)), element("span", "date", String(day.getDate())));
    const list = element("div", "day-events");
    const events = eventsOn(day);
    if (events.length === 0) list.append(element("p", "empty", "Free"));
    for (const event of events) list.append(eventCard(event));
    column.append(head, list);
    columns.push(column);
  }
  week.replaceChildren(...columns);

  const last = addDays(state.weekStart, 6);
  $("week-title").textContent = range(weekFormat, state.weekStart, last);
  $("this-week").disabled = state.weekStart.getTime() === startOfWeek(new Date()).getTime();
}

function reminderItem(reminder) {
  const item = element("li");
  item.dataset.id = reminder.id;
  const label = element("label");
  const box = element("input");
  box.type = "checkbox";
  box.checked = reminder.done !== 0;
  box.addEventListener("change", () => run(() => setReminder(reminder.id, box.checked), box));
  label.append(box, element("span", "", reminder.title || "(no title)"));
  const remove = element("button", "delete", "×");
  remove.type = "button";
  remove.title = "Delete";
  remove.setAttribute("aria-label", `Delete “${reminder.title}”`);
  remove.addEventListener("click", () => run(() => deleteReminder(reminder.id), remove));
  item.append(label, remove);
  return item;
}

function renderReminders() {
  const open = state.reminders.filter((r) => r.done === 0).sort((a, b) => a.made - b.made);
  const done = state.reminders.filter((r) => r.done !== 0).sort((a, b) => b.done - a.done);
  $("open-reminders").replaceChildren(...open.map(reminderItem));
  $("done-reminders").replaceChildren(...done.map(reminderItem));
  $("open-count").textContent = open.length ? String(open.length) : "";
  if (open.length === 0) $("open-reminders").append(element("li", "empty", "Nothing left to do"));
  if (done.length === 0) $("done-reminders").append(element("li", "empty", "Nothing yet"));
}

function renderNotice() {
  const notice = $("notice");
  const missing = [];
  if (!state.access.events) missing.push("calendar");
  if (!state.access.reminders) missing.push("reminders");
  if (!host) {
    notice.textContent = "This page runs inside Pavaro: open it with ./scripts/demo.";
  } else if (missing.length) {
    // A decision once made is remembered: only a reset brings the question back.
    notice.textContent =
      `Pavaro may not use your ${missing.join(" or ")}. To be asked again, run “pavaro-cli access reset”, then `;
    const again = element("button", "", "Ask again");
    again.type = "button";
    again.addEventListener("click", () => run(start, again));
    notice.append(again);
  }
  notice.hidden = host && missing.length === 0;
}

function render() {
  renderNotice();
  renderWeek();
  renderReminders();
}

let toastTimer = 0;
function toast(text) {
  const box = $("toast");
  box.textContent = text;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => (box.hidden = true), 4000);
}

// Runs one change with its control disabled meanwhile; a failure shows as a toast.
async function run(change, control) {
  if (control) control.disabled = true;
  try {
    return await change();
  } catch (error) {
    toast(String(error));
    return undefined;
  } finally {
    if (control) control.disabled = false;
  }
}

// ---- the window ----------------------------------------------------------------------------

function applyTheme(theme) {
  if (theme === "dark" || theme === "light") document.documentElement.dataset.theme = theme;
}

async function followTheme() {
  try {
    applyTheme(await host.window.theme());
    await host.app.addListener("theme-changed", (event) => applyTheme(event.payload && event.payload.theme));
  } catch (_) {
    // Without the host's theme the page follows prefers-color-scheme.
  }
}

function wireWindow() {
  // The window's own buttons are the host's, drawn over the top right corner.
  if (!host) return;
  // The title bar moves the window once the pointer moves with the button down, and a double
  // click maximizes or restores it, as a system title bar does.
  const bar = $("titlebar");
  let pressed = null;
  bar.addEventListener("mousedown", (event) => {
    pressed = event.button === 0 && !event.target.closest("button, input") ? event : null;
  });
  bar.addEventListener("mousemove", (event) => {
    if (pressed && Math.hypot(event.screenX - pressed.screenX, event.screenY - pressed.screenY) > 3) {
      pressed = null;
      host.window.startDragging().catch(() => {});
    }
  });
  window.addEventListener("mouseup", () => (pressed = null));
  bar.addEventListener("dblclick", (event) => {
    if (event.target.closest("button, input")) return;
    host.window.toggleMaximize().catch(() => {});
  });
}

// ---- start ---------------------------------------------------------------------------------

function wireForms() {
  const day = $("event-day");
  day.value = dayValue(new Date());
  $("event-all-day").addEventListener("change", (event) => {
    $("event-start").disabled = $("event-end").disabled = event.target.checked;
  });
  $("event-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const form = event.target;
    const fields = {
      title: $("event-title").value.trim(),
      day: day.value,
      start: $("event-start").value,
      end: $("event-end").value,
      allDay: $("event-all-day").checked,
      loc: $("event-place").value.trim(),
    };
    run(async () => {
      await addEvent(fields);
      $("event-title").value = "";
      $("event-place").value = "";
    }, form.querySelector("button[type=submit]"));
  });
  $("reminder-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const title = $("reminder-title").value.trim();
    if (!title) return;
    run(async () => {
      await addReminder(title);
      $("reminder-title").value = "";
    }, event.target.querySelector("button"));
  });
  const showWeek = (weekStart) => {
    state.weekStart = weekStart;
    refresh();
  };
  $("previous-week").addEventListener("click", () => showWeek(addDays(state.weekStart, -7)));
  $("next-week").addEventListener("click", () => showWeek(addDays(state.weekStart, 7)));
  $("this-week").addEventListener("click", () => showWeek(startOfWeek(new Date())));
}

// Asks for access (the system's question comes up once, while the user has not decided) and
// reads the store.
async function start() {
  if (host) state.access = await apple("access");
  await refresh();
}

wireForms();
wireWindow();
// Come back to the store when the window is shown again: another program may have changed it.
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible" && host) refresh();
});

// For the page's developers and its tests: the page's own operations.
window.demo = Object.freeze({
  ready: run(() => Promise.all([start(), host && followTheme()])),
  state,
  refresh,
  addEvent,
  deleteEvent,
  addReminder,
  setReminder,
  deleteReminder,
});
