// The controls in Chromium, as event sequences under a fake clock: the keyboard's note timing, the
// faders' and toggles' gestures, the reroll lever's threshold and arming, pages and modes with the
// scope switch, and native "ui" and "fx".
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./lib/harness');
const { withRevealedPage, rectOf, tap, events, named } = require('./lib/pointer');

test.after(closeBrowser);

const NOTE_EVENTS = ['noteOn', 'noteOff'];
// A point on a white key below the black keys.
const whiteKey = async (p, n) => {
  const r = await rectOf(p, '#keyboard .key-white:nth-of-type(' + n + ')');
  return { x: r.cx, y: r.bottom - 20 };
};

test('keyboard: a quick tap still sounds 140 ms; a glide plays both keys; a new press cancels the pending release', async () => {
  await withRevealedPage({}, async (p) => {
    const { mouse, clock } = p.page;
    const c = await whiteKey(p, 1);
    const d = await whiteKey(p, 2);
    const e = await whiteKey(p, 3);

    // Tap: the pointer's release (and the capture lost with it) must not cut the note short.
    await mouse.move(c.x, c.y);
    await mouse.down();
    await mouse.up();
    assert.deepEqual(await events(p, NOTE_EVENTS), [{ name: 'noteOn', payload: { note: 60 } }]);
    await clock.runFor(139);
    assert.equal(named(await events(p), 'noteOff').length, 0);
    assert.equal(await p.page.evaluate(() => document.querySelector('.key-white').classList.contains('active')), true);
    await clock.runFor(2);
    assert.deepEqual(named(await events(p), 'noteOff'), [{ name: 'noteOff', payload: {} }]);
    assert.equal(await p.page.evaluate(() => document.querySelector('#keyboard .active')), null);

    // Glide C to E within 50 ms with the pointer captured, release at once.
    await p.clearEmitted();
    await mouse.down();
    await clock.runFor(30);
    await mouse.move(e.x, e.y);
    await mouse.up();
    await clock.runFor(139);
    assert.deepEqual(await events(p, NOTE_EVENTS), [
      { name: 'noteOn', payload: { note: 60 } },
      { name: 'noteOn', payload: { note: 64 } },
    ]);
    await clock.runFor(2);
    assert.equal(named(await events(p), 'noteOff').length, 1);

    // A press within the 140 ms after a tap takes over: no "noteOff" between the notes.
    await p.clearEmitted();
    await mouse.move(c.x, c.y);
    await mouse.down();
    await mouse.up();
    await clock.runFor(60);
    await mouse.move(d.x, d.y);
    await mouse.down();
    await clock.runFor(200);
    assert.deepEqual(await events(p, NOTE_EVENTS), [
      { name: 'noteOn', payload: { note: 60 } },
      { name: 'noteOn', payload: { note: 62 } },
    ]);
    await mouse.up();
    assert.deepEqual(named(await events(p), 'noteOff'), [{ name: 'noteOff', payload: {} }]);

    // A black key's note comes from its frequency; a note held by MIDI lights its key.
    await p.clearEmitted();
    const sharp = await rectOf(p, '#keyboard .key-black');
    await mouse.move(sharp.cx, sharp.top + 10);
    await mouse.down();
    await mouse.up();
    await clock.runFor(200);
    assert.deepEqual(named(await events(p), 'noteOn'), [{ name: 'noteOn', payload: { note: 61 } }]);
    await p.send('state', { note: 71 });
    assert.deepEqual(await p.page.evaluate(() => Array.from(document.querySelectorAll('#keyboard .active'), (k) => k.dataset.note)), ['B4']);
  });
});

test('faders: a drag is one gesture, clamped at both ends; a tap is on, one "fx", off', async () => {
  await withRevealedPage({}, async (p) => {
    const { mouse, clock } = p.page;
    await tap(p, '#btn-beaker');
    await clock.runFor(200);
    assert.deepEqual(named(await events(p), 'uiPage'), [{ name: 'uiPage', payload: { page: 1 } }]);
    const r = await rectOf(p, '#slider-chorus');
    await p.clearEmitted();
    // 27.5 client pixels from the top is the top of the travel.
    await mouse.move(r.cx, r.top + 27.5);
    await mouse.down();
    await mouse.move(r.cx, r.top - 40, { steps: 3 });
    await mouse.move(r.cx, r.bottom + 40, { steps: 3 });
    await mouse.up();
    const seq = await events(p, ['fx', 'fxGesture']);
    assert.deepEqual(seq[0], { name: 'fxGesture', payload: { index: 2, on: true } });
    assert.deepEqual(seq[1], { name: 'fx', payload: { index: 2, value: 1 } });
    assert.deepEqual(seq[seq.length - 1], { name: 'fxGesture', payload: { index: 2, on: false } });
    assert.deepEqual(seq[seq.length - 2], { name: 'fx', payload: { index: 2, value: 0 } });
    assert.equal(named(seq, 'fxGesture').length, 2);
    assert.ok(seq.slice(1, -1).every((e) => e.name === 'fx' && e.payload.index === 2 && e.payload.value >= 0 && e.payload.value <= 1));
    assert.equal(await p.page.evaluate(() => document.getElementById('slider-chorus').dataset.value), '0');

    await p.clearEmitted();
    await mouse.move(r.cx, r.cy);
    await mouse.down();
    await mouse.up();
    const tapSeq = await events(p, ['fx', 'fxGesture']);
    assert.deepEqual(tapSeq.map((e) => [e.name, e.payload.index, e.payload.on]), [
      ['fxGesture', 2, true],
      ['fx', 2, undefined],
      ['fxGesture', 2, false],
    ]);
    assert.ok(Math.abs(tapSeq[1].payload.value - 0.5) < 1e-4, String(tapSeq[1].payload.value));
    // The dish takes the fader's tint.
    const tint = await p.page.evaluate(() => fxTint);
    assert.deepEqual([tint.r, tint.g, tint.b].map(Math.round), [136, 175, 242]);
    assert.ok(Math.abs(tint.a - 0.2) < 1e-4);
  });
});

test('toggles: a tap flips with a gesture around it, a swipe to the side it is on sends nothing, native values are shown without echo', async () => {
  await withRevealedPage({}, async (p) => {
    const { mouse, clock } = p.page;
    await tap(p, '#home-flip');
    await clock.runFor(200);
    const r = await rectOf(p, '#slider-sub');
    await p.clearEmitted();
    await tap(p, '#slider-sub');
    assert.deepEqual(await events(p, ['fx', 'fxGesture']), [
      { name: 'fxGesture', payload: { index: 4, on: true } },
      { name: 'fx', payload: { index: 4, value: 1 } },
      { name: 'fxGesture', payload: { index: 4, on: false } },
    ]);
    // Switching on sends the tint out from the toggle's side of the dish, at the liquid's edge.
    const tint = await p.page.evaluate(() => fxTint);
    assert.deepEqual([tint.r, tint.g, tint.b, tint.a], [233, 175, 245, 0.4]);
    assert.ok(Math.abs(Math.hypot(tint.ox - 150, tint.oy - 150) - 134) < 1e-6 && tint.oy > 150);
    // The thumb slides over 280 ms.
    await clock.runFor(140);
    const mid = await p.page.evaluate(() => +document.getElementById('slider-sub').style.getPropertyValue('--fx-toggle-t'));
    assert.ok(mid > 0.1 && mid < 0.9, String(mid));
    await clock.runFor(200);
    assert.equal(await p.page.evaluate(() => document.getElementById('slider-sub').style.getPropertyValue('--fx-toggle-t')), '1.000');

    await p.clearEmitted();
    await mouse.move(r.cx, r.cy);
    await mouse.down();
    await mouse.move(r.cx + 20, r.cy, { steps: 4 });
    await mouse.up();
    await clock.runFor(50);
    assert.deepEqual(await events(p, ['fx', 'fxGesture']), []);
    // Right after a swipe its own click is no tap; a later tap switches off.
    await clock.runFor(200);
    await tap(p, '#slider-sub');
    assert.deepEqual(await events(p, ['fx', 'fxGesture']), [
      { name: 'fxGesture', payload: { index: 4, on: true } },
      { name: 'fx', payload: { index: 4, value: 0 } },
      { name: 'fxGesture', payload: { index: 4, on: false } },
    ]);

    await p.clearEmitted();
    await p.send('fx', { chorus: 0.25, delay: 0.3, bogus: 1 });
    const shown = await p.page.evaluate(() => ({
      chorus: document.getElementById('slider-chorus').dataset.value,
      delayT: document.getElementById('slider-delay').style.getPropertyValue('--fx-toggle-t'),
      delayOn: document.getElementById('slider-delay').classList.contains('on'),
      tint: fxTint,
    }));
    assert.deepEqual(shown.chorus, '0.25');
    assert.deepEqual([shown.delayT, shown.delayOn], ['0.300', false]);
    assert.ok(Math.abs(shown.tint.a - 0.22) < 1e-9);
    assert.deepEqual(await events(p, ['fx', 'fxGesture']), []);
  });
});

test('reroll lever: 49 % does nothing, 50 % fires once per pull, a grab during the spring-back cannot fire', async () => {
  await withRevealedPage({}, async (p) => {
    const { mouse, clock } = p.page;
    const r = await rectOf(p, '#arc-slot .reroll-thumb');
    const x = Math.round(r.cx);
    const y = Math.round(r.cy);
    const pull = async (moves) => {
      await mouse.move(x, y);
      await mouse.down();
      for (const m of moves) await mouse.move(x, y + m * 15.5);
      await mouse.up();
    };
    const rerolls = async () => named(await events(p), 'reroll').length;

    await pull([0.49]);
    await clock.runFor(600);
    assert.equal(await rerolls(), 0);

    // Held at half travel and moved up and down: one reroll, at the release.
    await pull([0.5, 0.9, 0.2, 0.6]);
    assert.equal(await rerolls(), 1);
    const rolling = await p.page.evaluate(() => ({ dice: document.querySelector('.dice-icon').classList.contains('dice-rolling'), birth: rerollBirthUntil - performance.now() }));
    assert.equal(rolling.dice, true);
    assert.ok(rolling.birth > 1900 && rolling.birth <= 2000, String(rolling.birth));

    // Caught 50 ms into its spring-back and pulled all the way: disarmed, so no second reroll.
    await clock.runFor(50);
    const caught = await p.page.evaluate(() => +document.getElementById('arc-slot').dataset.value);
    assert.ok(caught > 0 && caught < 0.6, String(caught));
    await mouse.move(x, y);
    await mouse.down();
    await mouse.move(x, y + 15.5);
    await mouse.up();
    await clock.runFor(1200);
    assert.equal(await rerolls(), 1);
    assert.deepEqual(
      await p.page.evaluate(() => [document.getElementById('arc-slot').dataset.value, document.querySelector('.dice-icon').classList.contains('dice-rolling')]),
      ['0', false],
    );
    // At rest it is armed again.
    await pull([0.5]);
    assert.equal(await rerolls(), 2);
  });
});

test('modes: opening pipette turns the scope off, closing goes back to the scope page and turns it on', async () => {
  await withRevealedPage({}, async (p) => {
    const { clock } = p.page;
    const watched = ['pipetteMode', 'scopeOn', 'uiPage'];
    await tap(p, '#btn-pipette');
    await clock.runFor(200);
    assert.deepEqual(await events(p, watched), [
      { name: 'pipetteMode', payload: { on: true } },
      { name: 'scopeOn', payload: { on: false } },
    ]);
    const open = await p.page.evaluate(() => ['scope-bank', 'pipette-view', 'keyboard'].map((id) => document.getElementById(id).classList.contains('init-hidden')));
    assert.deepEqual(open, [true, false, true]);

    // Another mode replaces it; its button comes back to scope.
    await p.clearEmitted();
    await tap(p, '#btn-chart');
    await clock.runFor(200);
    assert.deepEqual(await events(p, watched), [{ name: 'pipetteMode', payload: { on: false } }]);
    await tap(p, '#btn-chart');
    await clock.runFor(200);
    assert.deepEqual(await events(p, watched), [
      { name: 'pipetteMode', payload: { on: false } },
      { name: 'uiPage', payload: { page: 0 } },
      { name: 'scopeOn', payload: { on: true } },
    ]);
    const home = await p.page.evaluate(() => ['scope-bank', 'chart-view', 'keyboard'].map((id) => document.getElementById(id).classList.contains('init-hidden')));
    assert.deepEqual(home, [false, true, false]);
    assert.deepEqual(
      await p.page.evaluate(() => ['x', 'home'].map((m) => { try { setMainMode(m); return 'ok'; } catch (e) { return e.message; } })),
      ['unknown main mode: x', 'ok'],
    );
  });
});

test('native "ui": page 1.9 is the beaker, 7 the scope; theme 0 puts the slider on the dark side so a tap goes light', async () => {
  await withRevealedPage({}, async (p) => {
    const { clock } = p.page;
    const shownBank = () => p.page.evaluate(() => ['scope-bank', 'slider-bank', 'ground-slider-bank'].filter((id) => !document.getElementById(id).classList.contains('init-hidden')));
    await p.send('ui', { page: 1.9, theme: 1 });
    await clock.runFor(200);
    assert.deepEqual(await shownBank(), ['slider-bank']);
    await p.send('ui', { page: 7, theme: 0 });
    await clock.runFor(200);
    assert.deepEqual(await shownBank(), ['scope-bank']);
    assert.deepEqual(named(await events(p), 'uiPage'), []);
    assert.equal(await p.page.evaluate(() => document.body.classList.contains('is-theme-dark')), true);

    await p.clearEmitted();
    await tap(p, '#btn-theme .theme-slider-thumb');
    assert.deepEqual(named(await events(p), 'theme'), [{ name: 'theme', payload: { value: 1 } }]);
    // While the thumb moves every transition is off; the colours change when it arrives.
    await clock.runFor(100);
    assert.deepEqual(
      await p.page.evaluate(() => [document.body.classList.contains('is-theme-dragging'), getComputedStyle(document.getElementById('petri-dish')).transitionDuration, document.body.classList.contains('is-theme-dark')]),
      [true, '0s', true],
    );
    await clock.runFor(300);
    assert.deepEqual(
      await p.page.evaluate(() => [document.body.classList.contains('is-theme-dragging'), document.body.classList.contains('is-theme-dark'), getComputedStyle(document.documentElement).getPropertyValue('--bg-color')]),
      [false, false, 'rgb(205, 213, 229)'],
    );
    // A swipe toward the side it is on does nothing.
    await p.clearEmitted();
    const r = await rectOf(p, '#btn-theme .theme-slider-thumb');
    await p.page.mouse.move(r.cx, r.cy);
    await p.page.mouse.down();
    await p.page.mouse.move(r.cx + 20, r.cy, { steps: 4 });
    await p.page.mouse.up();
    await clock.runFor(400);
    assert.deepEqual(named(await events(p), 'theme'), []);
  });
});
