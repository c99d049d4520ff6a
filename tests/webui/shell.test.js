// The page shell in Chromium: it loads under its own content-security policy, registers its
// listeners in order and says "ready" once, fits its design box, and its bridge validates.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, closeBrowser, pageProblems } = require('./lib/harness');

test.after(closeBrowser);

test('the page loads clean, registers its listeners in order and sends one "ready"', async () => {
  const p = await openPage({ clock: true });
  try {
    await p.page.clock.runFor(200);
    const registered = await p.page.evaluate(() => window.__registered);
    assert.deepEqual(registered, [
      'fx', 'state', 'window', 'light', 'cells', 'voices', 'scope', 'pipette', 'presets', 'ui', 'stats', 'hostPaused', 'frame', 'storageError',
    ]);
    const emitted = await p.emitted();
    assert.deepEqual(emitted.filter((e) => e.name === 'ready'), [{ name: 'ready', payload: {} }]);
    const problems = await pageProblems(p);
    assert.deepEqual(problems, { pageErrors: [], csp: [], stray: [] });
    assert.deepEqual(p.consoleErrors, []);
    // After two animation frames the controls are revealed.
    const hidden = await p.page.evaluate(() => START_REVEAL_IDS.filter((id) => document.getElementById(id).classList.contains('init-hidden')));
    assert.deepEqual(hidden, []);
  } finally {
    await p.close();
  }
});
