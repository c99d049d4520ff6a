// Pointer and event helpers for the page's control tests: real mouse input through Chromium (so
// pointer capture, enter and leave behave as for a user), time moved only by page.clock.
'use strict';

const assert = require('node:assert/strict');
const { openPage, pageProblems } = require('./harness');

/** Opens the page with a fake clock, lets the start-up reveal run, runs body, checks for problems. */
async function withRevealedPage(options, body) {
  const p = await openPage(Object.assign({ clock: true }, options));
  try {
    // The installed clock would go on ticking with real time; paused, it moves only when told.
    const now = await p.page.evaluate(() => Date.now());
    await p.page.clock.pauseAt(now + 2000);
    await p.page.clock.runFor(200);
    await p.clearEmitted();
    await body(p);
    assert.deepEqual(await pageProblems(p), { pageErrors: [], csp: [], stray: [] });
    assert.deepEqual(p.consoleErrors, []);
  } finally {
    await p.close();
  }
}

/** The element's client rectangle. */
const rectOf = (p, selector) =>
  p.page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, cx: r.left + r.width / 2, cy: r.top + r.height / 2, bottom: r.bottom, right: r.right };
  }, selector);

async function tap(p, selector) {
  const r = await rectOf(p, selector);
  await p.page.mouse.move(r.cx, r.cy);
  await p.page.mouse.down();
  await p.page.mouse.up();
}

/** Emitted events, without the ones a test does not look at. */
async function events(p, names) {
  const all = await p.emitted();
  return names ? all.filter((e) => names.includes(e.name)) : all;
}

const named = (list, name) => list.filter((e) => e.name === name);

module.exports = { withRevealedPage, rectOf, tap, events, named };
