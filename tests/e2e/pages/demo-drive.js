// Drives the demo page (demo/) as its user would, through its own form, buttons and check
// boxes, and reports what the page showed at each step. Loaded after the page's own script; the
// test checks the store at each step() with tools of its own.
"use strict";

(async () => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const fresh = (path) => fetch(path + "?" + Math.random(), { cache: "no-store" });
  async function step(name) {
    await fresh("/step-" + name + ".txt");
    while (!(await fresh("/go-" + name + ".txt")).ok) await sleep(50);
  }
  async function until(test, what) {
    for (let i = 0; i < 400; i += 1) {
      if (test()) return;
      await sleep(50);
    }
    throw new Error("gave up waiting for " + what);
  }
  const texts = (selector) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
  const weekTitles = () => texts("#week .event .event-title");
  const cardOf = (title) =>
    [...document.querySelectorAll("#week .event")].find((card) => card.querySelector(".event-title").textContent === title);
  const reminderOf = (title) =>
    [...document.querySelectorAll(".checklist li")].find((item) => item.querySelector("label span")?.textContent === title);
  const reminders = () => ({
    open: texts("#open-reminders li label span"),
    done: texts("#done-reminders li label span"),
  });
  const report = (result) => fetch("/__result", { method: "POST", body: JSON.stringify(result) });

  try {
    await until(() => window.demo, "the page's own script");
    await window.demo.ready;
    const shown = { week: weekTitles(), reminders: reminders(), theme: document.documentElement.dataset.theme };

    // A new event today, 14:00 to 15:30, through the page's form.
    const title = "Demo check " + Math.random().toString(36).slice(2, 8);
    document.getElementById("event-title").value = title;
    document.getElementById("event-start").value = "14:00";
    document.getElementById("event-end").value = "15:30";
    document.getElementById("event-place").value = "Room 7";
    document.getElementById("event-form").requestSubmit();
    await until(() => cardOf(title), "the new event in the week");
    const card = cardOf(title);
    const listed = {
      title,
      place: card.querySelector(".event-place")?.textContent,
      inToday: card.closest(".day").classList.contains("today"),
      event: window.demo.state.events.find((e) => e.title === title),
      formCleared: document.getElementById("event-title").value === "",
    };
    await step("added");

    card.querySelector("button.delete").click();
    await until(() => !cardOf(title), "the event gone from the week");
    const afterDelete = weekTitles();
    await step("deleted");

    // Ticking an open reminder moves it to the ones done since yesterday.
    reminderOf("Water the plants").querySelector("input[type=checkbox]").click();
    await until(() => reminders().done.includes("Water the plants"), "the reminder among the done ones");
    const afterTick = reminders();
    await step("ticked");

    report({ shown, listed, afterDelete, afterTick });
  } catch (error) {
    report({ pageError: String((error && error.stack) || error) });
  }
})();
