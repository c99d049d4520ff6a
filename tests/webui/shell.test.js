// The page shell in Chromium: it loads under its own content-security policy, registers its
// listeners in order and says "ready" once, fits its design box, validates what native code sends,
// batches frames, throttles its rejection log, shows its banners and lets go of everything it holds.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, closeBrowser, pageProblems } = require('./lib/harness');

test.after(closeBrowser);

async function withPage(options, body) {
  const p = await openPage(options);
  try {
    await body(p);
    assert.deepEqual(await pageProblems(p), { pageErrors: [], csp: [], stray: [] });
  } finally {
    await p.close();
  }
}

const rejections = (p) => p.consoleMessages.filter((m) => m.type === 'error' && m.text.startsWith('Backend event rejected:')).map((m) => m.text);

test('the page loads clean, registers its listeners in order and sends one "ready"', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(200);
    const registered = await p.page.evaluate(() => window.__registered);
    assert.deepEqual(registered, [
      'fx', 'state', 'window', 'light', 'cells', 'voices', 'scope', 'pipette', 'presets', 'ui', 'stats', 'hostPaused', 'frame', 'storageError',
    ]);
    const emitted = await p.emitted();
    assert.deepEqual(emitted.filter((e) => e.name === 'ready'), [{ name: 'ready', payload: {} }]);
    assert.deepEqual(p.consoleErrors, []);
    const hidden = await p.page.evaluate(() => START_REVEAL_IDS.filter((id) => document.getElementById(id).classList.contains('init-hidden')));
    assert.deepEqual(hidden, []);
    // Everything the page needs came from its own origin, each file once or more, nothing else.
    for (const file of ['/', '/style.css', '/ui.js', '/OutfitLatin.woff2']) assert.ok(p.served.includes(file), file);
  });
});

test('without a bridge the page still draws and sends nothing', async () => {
  await withPage({ bridge: false, clock: true }, async (p) => {
    await p.page.clock.runFor(500);
    assert.equal(await p.page.evaluate(() => dishStarted && !document.getElementById('petri-dish').classList.contains('init-hidden')), true);
    assert.deepEqual(p.consoleErrors, []);
  });
});

test('the design box fits the window, never scaled up, always centred', async () => {
  const cases = [
    { width: 826, height: 1226, scale: 1 },
    { width: 300, height: 613, scale: 0.7264 },
    { width: 415, height: 400, scale: 400 / 613 },
  ];
  for (const c of cases) {
    await withPage({ viewport: { width: c.width, height: c.height } }, async (p) => {
      const box = await p.page.evaluate(() => {
        const r = document.querySelector('.app-container').getBoundingClientRect();
        return { w: r.width, h: r.height, cx: r.left + r.width / 2, cy: r.top + r.height / 2 };
      });
      assert.ok(Math.abs(box.w / 413 - c.scale) < 1e-3, JSON.stringify([c, box]));
      assert.ok(Math.abs(box.cx - c.width / 2) < 0.5 && Math.abs(box.cy - c.height / 2) < 0.5, JSON.stringify([c, box]));
    });
  }
});

test('native events are validated; rejected ones are logged with their name and reason', async () => {
  const wave = new Array(512).fill(0);
  const bars = new Array(32).fill(0);
  // [event, payload, accepted]
  const table = [
    ['fx', { filter: 0.5, chorus: 1 }, true],
    ['fx', Object.fromEntries(Array.from({ length: 13 }, (_, i) => ['k' + i, 0])), false],
    ['fx', { filter: 'x' }, false],
    ['state', { note: 60 }, true],
    ['state', { note: '60' }, false],
    ['window', { dx: 3, dy: -2 }, true],
    ['window', { dx: 3 }, false],
    ['light', { x: 100, y: -100 }, true],
    ['light', { x: 100.5, y: 0 }, false],
    ['cells', { cells: new Array(312).fill(0) }, true],
    ['cells', { cells: new Array(325).fill(0) }, false],
    ['cells', { cells: new Array(12).fill(0) }, false],
    ['voices', { levels: [1, 0.5] }, true],
    ['voices', { levels: [1] }, false],
    ['scope', { idle: true }, true],
    ['scope', { idle: 1 }, false],
    ['scope', { wave, bars }, true],
    ['scope', { wave: wave.slice(1), bars }, false],
    ['pipette', { discovered: ['heart|#FCD9EC'], seen: [] }, true],
    ['pipette', { discovered: ['x'.repeat(129)], seen: [] }, false],
    ['pipette', { discovered: new Array(129).fill('a'), seen: [] }, false],
    ['presets', { enabled: true, slots: [null, { cells: [] }] }, true],
    ['presets', { enabled: 1, slots: [] }, false],
    ['presets', { enabled: true, slots: [{ cells: new Array(25).fill({}) }] }, false],
    ['ui', { page: 1, theme: 0.5 }, true],
    ['ui', { page: 1 }, false],
    ['stats', { incubation: 5, spawn: 2 }, true],
    ['stats', { incubation: 5 }, false],
    ['hostPaused', { paused: false }, true],
    ['hostPaused', { paused: 0 }, false],
    ['storageError', 'Shared storage busy; retrying', true],
    ['storageError', 'x'.repeat(1025), false],
    ['storageError', { text: 'x' }, false],
  ];
  await withPage({ clock: true }, async (p) => {
    for (const [name, payload, accepted] of table) {
      await p.page.clock.runFor(11000); // past the rejection log's interval
      const before = rejections(p).length;
      await p.send(name, payload);
      const logged = rejections(p).slice(before);
      assert.deepEqual(logged, accepted ? [] : ['Backend event rejected: ' + name + ' invalid-payload'], name + ' ' + JSON.stringify(payload).slice(0, 60));
    }
  });
});

test('a frame hands its members on in order; a bad member is dropped alone and logged once per 10 s', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(100);
    await p.page.evaluate(() => {
      window.__order = [];
      for (const name of FRAME_KEYS) {
        const inner = backendListeners[name];
        backendListeners[name] = (v) => {
          window.__order.push(name);
          inner(v);
        };
      }
    });
    const frame = { light: { x: 0.2, y: 0.5 }, cells: { cells: [1, 2] }, window: { dx: 1, dy: 0 }, fx: { filter: 0.2 }, state: { note: 61 }, extra: 1 };
    for (let i = 0; i < 5; i++) {
      await p.send('frame', frame);
      await p.page.clock.runFor(1000);
    }
    const order = await p.page.evaluate(() => window.__order.slice(0, 5));
    assert.deepEqual(order, ['state', 'fx', 'window', 'light', 'cells']);
    assert.equal(await p.page.evaluate(() => noteHeld), true);
    assert.deepEqual(rejections(p), ['Backend event rejected: cells invalid-payload']);
    await p.page.clock.runFor(6000);
    await p.send('frame', frame);
    assert.equal(rejections(p).length, 2);
    // A frame that is not an object, or not JSON at all.
    await p.send('frame', [1]);
    await p.sendText('frame', JSON.stringify('{not json'));
    assert.deepEqual(rejections(p).slice(2), ['Backend event rejected: frame invalid-payload', 'Backend event rejected: frame invalid-json']);
  });
});

test('"storageError" shows its text as it came, JSON quotes and all; an empty text hides it', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(100);
    await p.send('storageError', '"Shared storage unavailable"');
    const banner = () => p.page.evaluate(() => {
      const el = document.getElementById('diag-storage');
      return el && { text: el.textContent, hidden: el.classList.contains('init-hidden'), z: getComputedStyle(el).zIndex, color: getComputedStyle(el).color };
    });
    assert.deepEqual(await banner(), { text: '"Shared storage unavailable"', hidden: true, z: '9999', color: 'rgb(176, 74, 74)' });
    await p.page.clock.runFor(130);
    assert.equal((await banner()).hidden, false);
    await p.send('storageError', '');
    assert.equal((await banner()).hidden, true);
    await p.page.clock.runFor(200);
    assert.equal((await banner()).text, '');
  });
});

test('the host-paused badge shows through a swap and hides at once', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(100);
    const badge = () => p.page.evaluate(() => {
      const el = document.getElementById('host-paused');
      return [el.dataset.active, el.classList.contains('init-hidden')];
    });
    await p.send('hostPaused', { paused: true });
    assert.deepEqual(await badge(), ['true', true]);
    await p.page.clock.runFor(130);
    assert.deepEqual(await badge(), ['true', false]);
    await p.send('hostPaused', { paused: false });
    assert.deepEqual(await badge(), ['false', true]);
    // Paused and resumed within the swap: it never shows.
    await p.send('hostPaused', { paused: true });
    await p.page.clock.runFor(50);
    await p.send('hostPaused', { paused: false });
    await p.page.clock.runFor(200);
    assert.deepEqual(await badge(), ['false', true]);
  });
});

test('a second swap finishes the waiting one at once', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(100);
    const state = () => p.page.evaluate(() => ['chart-view', 'preset-bank'].map((id) => document.getElementById(id).classList.contains('init-hidden')));
    await p.page.evaluate(() => swapPanels([], [document.getElementById('chart-view')]));
    await p.page.clock.runFor(50);
    assert.deepEqual(await state(), [true, true]);
    await p.page.evaluate(() => swapPanels([document.getElementById('chart-view')], [document.getElementById('preset-bank')]));
    // The first swap completed and the second hid its element again at once; the second waits.
    assert.deepEqual(await state(), [true, true]);
    await p.page.clock.runFor(130);
    assert.deepEqual(await state(), [true, false]);
    // Without hiding, the first one's element stays shown from the moment the second starts.
    await p.page.evaluate(() => swapPanels([], [document.getElementById('chart-view')]));
    await p.page.clock.runFor(20);
    await p.page.evaluate(() => swapPanels([], [document.getElementById('scope-bank')]));
    assert.deepEqual(await state(), [false, false]);
  });
});

test('losing focus while a key and a stir are held ends the stir, then sends one "noteOff"', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(200);
    const r = await p.page.evaluate(() => document.getElementById('petri-dish').getBoundingClientRect().toJSON());
    await p.page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
    await p.page.mouse.down();
    await p.page.evaluate(() => {
      heldKey = litKey = document.querySelector('.key-white');
    });
    await p.clearEmitted();
    await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    const sent = (await p.emitted()).map((e) => [e.name, e.payload]);
    assert.deepEqual(sent, [
      ['stirring', { on: false }],
      ['noteOff', {}],
    ]);
    // Nothing is held any more: a second blur sends nothing.
    await p.clearEmitted();
    await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.deepEqual(await p.emitted(), []);
    await p.page.mouse.up();
  });
});

test('the markup carries every element the page relies on, and no inline style', async () => {
  // [selector, attributes that must match] for the ids and classes the script and the style sheet use.
  const table = [
    ['svg.visually-hidden-defs symbol#m-normal[viewBox="0 0 100 100"]', {}],
    ['.frame-refract .light-sweep', {}],
    ['.frame-light .frame-sink + .frame-sheen + .frame-grain .frame-grain-tile', {}],
    ['.frame-glow.light-root', {}],
    ['.app-container.light-root .petri-dish-wrapper #petri-dish.petri-dish.init-hidden', { title: 'Drag to stir' }],
    ['#petri-dish .petri-dish-glass', {}],
    ['#petri-dish canvas#visualizer-canvas.visualizer-canvas', {}],
    ['#petri-dish canvas#dish-worker-canvas.visualizer-canvas', { width: '300', height: '300' }],
    ['.petri-dish-rim .petri-dish-rim-face', {}],
    ['#host-paused.init-hidden', { role: 'status', 'aria-live': 'polite' }],
    ['svg#app-logo.init-hidden', { viewBox: '0 0 98.37 32' }],
    ['#specimen-label', {}],
    ['template#specimen-names', {}],
    ['.fader-button-well #btn-pipette.mode-btn', { title: 'Pipette (cells you have discovered)' }],
    ['.fader-button-well #btn-beaker.mode-btn', { title: 'Beaker (sound-shaping faders)' }],
    ['#btn-theme.arc-slider.theme-slider button', { title: 'Light / dark', 'aria-pressed': 'true' }],
    ['#arc-slot.arc-slider', { 'data-value': '0', title: 'Shuffle cells' }],
    ['.fader-button-well #home-flip.corner-nav-btn', { title: 'Flask (resonance on/off)' }],
    ['.fader-button-well #btn-chart.corner-nav-btn', { title: 'Chart' }],
    ['.fader-button-well #btn-culture.corner-nav-btn', { title: 'Culture (dishes you have saved)' }],
    ['#freeze-panel.freeze-panel #scope-bank.freeze-bank.init-hidden .scope-frame .scope-screen canvas#scope-wave', { width: '252', height: '206' }],
    ['#scope-spectrum + .scope-rim', {}],
    ['#slider-bank #slider-reverb.slider', { 'data-value': '0.0' }],
    ['#ground-slider-bank.slider-bank.flask-bank #slider-phaser.fx-toggle', { title: 'Phaser On/Off' }],
    ['#pipette-view.pipette-bank #pipette-grid', {}],
    ['#pipette-page-indicator', {}],
    ['#pipette-prev', { title: 'Previous page' }],
    ['#btn-pipette-sort', { title: 'Sort (by shape / by color)' }],
    ['#btn-pipette-preview', { title: 'Preview the current cells on C' }],
    ['#pipette-next', { title: 'Next page' }],
    ['#chart-view.chart-bank #stat-incubation', {}],
    ['#preset-bank #preset-slot-11.preset-slot', { 'data-slot': '11', title: 'Preset 12' }],
    ['#preset-slot-11 .preset-dish-rim-face + .preset-dish-cells', {}],
    ['#preset-clear-zone', { title: 'Drop here to erase' }],
    ['#preset-clear-zone .preset-clear-lid', {}],
    ['.bottom-panel #keyboard.keyboard.init-hidden .key-white[data-note="B4"]', { 'data-freq': '493.88' }],
    ['#keyboard .key-black[data-note="A#4"]', { 'data-freq': '466.16' }],
    ['#keyboard .keyboard-rim', {}],
    ['body > canvas#spill-canvas', {}],
    ['body > .frame-rim .light-sweep', {}],
    ['body > .light-shade .light-sweep', {}],
  ];
  const fs = require('fs');
  const path = require('path');
  const html = fs.readFileSync(path.join(require('./lib/harness').pageDir(), 'index.html'), 'utf8');
  assert.doesNotMatch(html, /\sstyle\s*=|<style/i);
  await withPage({ bridge: false }, async (p) => {
    // The markup as served, before the script has touched it.
    const found = await p.page.evaluate(([rows, text]) => {
      const document = new DOMParser().parseFromString(text, 'text/html');
      return rows.map(([sel, attrs]) => {
        const el = document.querySelector(sel);
        if (!el) return sel + ': missing';
        for (const k in attrs) {
          if (el.getAttribute(k) !== attrs[k]) return sel + ': ' + k + '=' + el.getAttribute(k);
        }
        return 'ok';
      });
    }, [table, html]);
    assert.deepEqual(found.filter((x) => x !== 'ok'), []);
    const counts = await p.page.evaluate((text) => {
      const document = new DOMParser().parseFromString(text, 'text/html');
      return {
      symbols: document.querySelectorAll('.visually-hidden-defs symbol').length,
      whites: [...document.querySelectorAll('.key-white')].map((k) => k.dataset.note).join(' '),
      blacks: document.querySelectorAll('.key-black').length,
      slots: document.querySelectorAll('.preset-slot').length,
      banks: document.querySelectorAll('.freeze-bank.init-hidden').length,
      styled: document.querySelectorAll('[style]').length,
      styleElements: document.querySelectorAll('style').length,
      csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
      title: document.title,
      lang: document.documentElement.lang,
      footer: document.querySelector('.chart-footer').textContent.includes('Outfit'),
      };
    }, html);
    assert.deepEqual(counts, {
      symbols: 16,
      whites: 'C4 D4 E4 F4 G4 A4 B4',
      blacks: 5,
      slots: 12,
      banks: 6,
      styled: 0,
      styleElements: 0,
      csp: "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; worker-src blob:; base-uri 'self'; form-action 'self'; object-src 'none';",
      title: 'Solvane',
      lang: 'en',
      footer: true,
    });
  });
});

test('a handler that throws is logged by its error name, and the next event is handled', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(100);
    await p.page.evaluate(() => {
      const real = window.showHostPaused;
      let calls = 0;
      window.showHostPaused = (v) => {
        calls++;
        if (calls === 1) null.boom();
        if (calls === 2) throw 'not an error object';
        real(v);
      };
    });
    await p.send('hostPaused', { paused: true });
    await p.send('hostPaused', { paused: true });
    await p.send('hostPaused', { paused: true });
    assert.deepEqual(rejections(p), ['Backend event rejected: hostPaused TypeError', 'Backend event rejected: hostPaused handler-error']);
    assert.equal(await p.page.evaluate(() => document.getElementById('host-paused').dataset.active), 'true');
  });
});
