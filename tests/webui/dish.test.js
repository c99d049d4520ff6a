// The dish host in Chromium: cells drawn on the main thread and in the worker alike, frame pacing,
// new-cell ripples, stirring, the light and the spill canvas that belongs to the worker.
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
    assert.deepEqual(p.consoleErrors, []);
  } finally {
    await p.close();
  }
}

const countWorkers = () => {
  const Real = window.Worker;
  window.__workers = 0;
  window.Worker = function (...args) {
    window.__workers++;
    return new Real(...args);
  };
};

// A blob of family 0 at the centre and one of family 2 at x = .5, both shade 0, mass 2.
const CELLS = [].concat([1, 0, 0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 0], [2, 0.5, 0, 2, 2, 0, -1, 0, 0, 0, 0, 0, 0]);
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const near = (rgb, want, tol) => rgb.every((v, i) => Math.abs(v - want[i]) <= tol);
// Canvas pixels from the centre (dpr 1: 240 canvas pixels across the 240 px dish).
const SAMPLES = { centre: [5, 0], right: [59, 0], between: [30, 0] };

async function mainCanvasPixels(p) {
  return p.page.evaluate((samples) => {
    const c = document.getElementById('visualizer-canvas');
    const g = c.getContext('2d');
    const out = {};
    for (const k in samples) {
      const [dx, dy] = samples[k];
      out[k] = Array.from(g.getImageData(c.width / 2 + dx, c.height / 2 + dy, 1, 1).data);
    }
    return out;
  }, SAMPLES);
}

// Screen pixels of the dish element, read back through a canvas on a blank page.
async function screenPixels(p) {
  const png = await p.page.locator('#petri-dish').screenshot();
  const blank = await p.context.newPage();
  try {
    return await blank.evaluate(
      async ([b64, samples]) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const out = {};
        for (const k in samples) {
          const [dx, dy] = samples[k];
          out[k] = Array.from(g.getImageData(img.width / 2 + dx, img.height / 2 + dy, 1, 1).data).slice(0, 3);
        }
        return out;
      },
      [png.toString('base64'), SAMPLES],
    );
  } finally {
    await blank.close();
  }
}

test('on the main thread (page flag) no worker starts and the cells are drawn where and as they should be', async () => {
  for (const [theme, family2] of [
    [1, '#B4D76B'],
    [0, '#BDE075'],
  ]) {
    await withPage({ dishOnMain: true, clock: true, manualFrames: true, init: countWorkers }, async (p) => {
      await p.stepFrames(3);
      await p.send('ui', { page: 0, theme });
      await p.send('cells', { cells: CELLS });
      await p.stepFrames(40);
      assert.equal(await p.page.evaluate(() => [window.__workers, dishMode].join()), '0,main');
      const px = await mainCanvasPixels(p);
      assert.ok(near(px.centre.slice(0, 3), hex('#80BAFD'), 28) && px.centre[3] === 255, 'centre ' + px.centre);
      assert.ok(near(px.right.slice(0, 3), hex(family2), 28) && px.right[3] === 255, 'x .5 ' + px.right);
      assert.ok(px.between[3] < 128, 'between the cells ' + px.between);
      const screen = await screenPixels(p);
      assert.ok(near(screen.centre, hex('#80BAFD'), 30), 'screen centre ' + screen.centre);
      assert.ok(near(screen.right, hex(family2), 30), 'screen x .5 ' + screen.right);
    });
  }
});

test('in the worker the cells look the same on screen', async () => {
  for (const [theme, family2] of [
    [1, '#B4D76B'],
    [0, '#BDE075'],
  ]) {
    await withPage({ init: countWorkers }, async (p) => {
      await p.page.waitForFunction(() => dishMode === 'worker');
      await p.send('ui', { page: 0, theme });
      await p.send('cells', { cells: CELLS });
      // Wait (by content, not by time) until the worker has faded the cells in.
      let screen = null;
      for (let i = 0; i < 100; i++) {
        screen = await screenPixels(p);
        if (near(screen.centre, hex('#80BAFD'), 30) && near(screen.right, hex(family2), 30)) break;
        await p.page.waitForTimeout(50);
      }
      assert.ok(near(screen.centre, hex('#80BAFD'), 30), 'worker centre ' + screen.centre);
      assert.ok(near(screen.right, hex(family2), 30), 'worker x .5 ' + screen.right);
      assert.equal(await p.page.evaluate(() => window.__workers), 1);
      // The main thread's canvas stays empty.
      const main = await mainCanvasPixels(p);
      assert.equal(main.centre[3], 0);
    });
  }
});

test('a 120 Hz display paints every second frame; the page steps run on every one', async () => {
  await withPage({ dishOnMain: true, clock: true, manualFrames: true }, async (p) => {
    await p.send('cells', { cells: CELLS });
    await p.stepFrames(80, 1000 / 120);
    await p.page.evaluate(() => {
      window.__clears = 0;
      window.__ticks = 0;
      const real = CanvasRenderingContext2D.prototype.clearRect;
      CanvasRenderingContext2D.prototype.clearRect = function (...a) {
        if (this.canvas && this.canvas.id === 'visualizer-canvas') window.__clears++;
        return real.apply(this, a);
      };
      const scope = window.updateScopeOn;
      window.updateScopeOn = () => {
        window.__ticks++;
        scope();
      };
    });
    await p.stepFrames(20, 1000 / 120);
    assert.deepEqual(await p.page.evaluate(() => [window.__clears, window.__ticks]), [10, 20]);
    await p.stepFrames(80, 1000 / 60);
    await p.page.evaluate(() => (window.__clears = 0));
    await p.stepFrames(20, 1000 / 60);
    assert.equal(await p.page.evaluate(() => window.__clears), 20);
  });
});

test('new cells ripple by how they arrived', async () => {
  const cell = (id, { launched = 0, motif = -1 } = {}) => [id, 0.1 * (id % 5) - 0.2, 0.1, 2, 0, 0, motif, 0, 0, 0, 0, 0, launched];
  // Each step: what to open before it, the cells of the frame, the ripple kinds it adds.
  const steps = [
    { cells: [1, 2, 3], kinds: [] }, // the first cells after an empty dish
    { cells: [1, 2, 3, 4], kinds: ['cell-event'] },
    { cells: [1, 2, 3, 4, 5, 6, 7, 8], kinds: [] }, // four at once
    { open: 'recall', cells: [1, 2, 3, 4, 5, 6, 7, 8, 9], kinds: [] },
    { open: 'reroll', cells: [1, 2, 3, 4, 5, 6, 7, 8, 9, [10, { launched: 1, motif: 3 }], [11, { launched: 1 }]], kinds: [null, 'jackpot', 'jackpot', null] },
    { open: 'drop', cells: [1, 2, 3, [12, { launched: 1 }], [13, { launched: 1 }]], kinds: [null, 'splash', 'splash-ring', null] },
    { cells: [], kinds: [] },
    { cells: [20], kinds: [] }, // again after an empty dish
  ];
  await withPage({ dishOnMain: true, clock: true, manualFrames: true }, async (p) => {
    await p.stepFrames(3);
    await p.page.evaluate(() => {
      window.__kinds = [];
      const real = window.addRipple;
      window.addRipple = (r, cap) => {
        window.__kinds.push(r.kind);
        real(r, cap);
      };
    });
    for (const s of steps) {
      await p.page.evaluate((open) => {
        const now = nowMs();
        recallQuietUntil = open === 'recall' ? now + 1500 : 0;
        rerollBirthUntil = open === 'reroll' ? now + 2000 : 0;
        dropSplashUntil = open === 'drop' ? now + 600 : 0;
        window.__kinds = [];
      }, s.open || '');
      const records = [].concat(...s.cells.map((c) => (Array.isArray(c) ? cell(c[0], c[1]) : cell(c))));
      await p.send('cells', { cells: records });
      await p.stepFrames(1);
      assert.deepEqual(await p.page.evaluate(() => window.__kinds), s.kinds, JSON.stringify(s));
    }
  });
});

test('dragging on the dish stirs: "stirring" on, a "stir" per move, "stirring" off', async () => {
  await withPage({ clock: true }, async (p) => {
    await p.page.clock.runFor(200);
    const r = await p.page.evaluate(() => document.getElementById('petri-dish').getBoundingClientRect().toJSON());
    const at = (x, y) => [r.x + ((x + 1) / 2) * r.width, r.y + ((y + 1) / 2) * r.height];
    await p.clearEmitted();
    await p.page.mouse.move(...at(0, 0));
    await p.page.mouse.down();
    await p.page.mouse.move(...at(0.2, 0));
    await p.page.mouse.move(...at(0.2, -0.5));
    await p.page.mouse.up();
    const sent = (await p.emitted()).map((e) => [e.name, e.payload]);
    const round = (v) => Math.round(v * 1000) / 1000;
    const rounded = sent.map(([n, pl]) => [n, Object.fromEntries(Object.entries(pl).map(([k, v]) => [k, typeof v === 'number' ? round(v) : v]))]);
    assert.deepEqual(rounded, [
      ['stirring', { on: true }],
      ['stir', { x: 0.2, y: 0, dx: 0.2, dy: 0 }],
      ['stir', { x: 0.2, y: -0.5, dx: 0, dy: -0.5 }],
      ['stirring', { on: false }],
    ]);
    // In the culture view a press on the dish does not stir.
    await p.page.evaluate(() => (cultureOpen = true));
    await p.clearEmitted();
    await p.page.mouse.move(...at(0, 0));
    await p.page.mouse.down();
    await p.page.mouse.move(...at(0.3, 0));
    await p.page.mouse.up();
    assert.deepEqual((await p.emitted()).filter((e) => e.name.startsWith('stir')), []);
  });
});

test('the light sets the CSS light variables, the shade and the sweeps', async () => {
  const read = (p) =>
    p.page.evaluate(() => {
      const root = document.querySelector('.app-container');
      const v = (n) => root.style.getPropertyValue(n);
      return {
        vars: ['--light-sx', '--light-sy', '--light-angle', '--light-t', '--light-u'].map(v),
        shade: document.querySelector('.light-shade').style.opacity,
        sweep: document.querySelector('.light-sweep').style.transform,
        held: document.querySelectorAll('[data-light-hold]').length,
      };
    });
  await withPage({ clock: true, manualFrames: true }, async (p) => {
    await p.stepFrames(3);
    // The first light is applied at once.
    await p.send('light', { x: 0, y: 0 });
    await p.stepFrames(1);
    let s = await read(p);
    assert.deepEqual(s.vars, ['0', '1.4142', '180deg', '0', '0']);
    assert.equal(s.shade, '0');
    assert.equal(s.sweep, 'rotate(0deg)');
    assert.ok(s.held > 0);
    await p.page.clock.runFor(150);
    assert.equal((await read(p)).held, 0);
    // Later ones are approached, here to the clamped 70 degrees at depth .6.
    await p.send('light', { x: 1, y: 0.6 });
    await p.stepFrames(2);
    s = await read(p);
    assert.notDeepEqual(s.vars, ['1.3289', '0.4837', '110deg', '1.5556', '1.5556']);
    await p.stepFrames(120);
    s = await read(p);
    // Applied in steps of .05 degrees.
    const deg = Math.round((Math.atan2(1, 0.6) * 180) / Math.PI / 0.05) * 0.05;
    const want = [Math.SQRT2 * Math.sin((deg * Math.PI) / 180), Math.SQRT2 * Math.cos((deg * Math.PI) / 180)].map((x) => Math.round(x * 10000) / 10000);
    assert.deepEqual(s.vars.slice(0, 2), want.map(String));
    assert.equal(s.shade, '0.6');
    await p.send('light', { x: 5, y: 0 });
    await p.stepFrames(120);
    s = await read(p);
    assert.deepEqual(s.vars, ['1.3289', '0.4837', '110deg', '1.5556', '1.5556']);
  });
});

// Chromium may deliver a new viewport as more than one "resize": wait until they stop coming.
const resizeSettled = (p) =>
  p.page.evaluate(
    () =>
      new Promise((resolve) => {
        let timer = null;
        const quiet = () => {
          clearTimeout(timer);
          timer = setTimeout(() => {
            window.removeEventListener('resize', quiet);
            resolve();
          }, 250);
        };
        window.addEventListener('resize', quiet);
        quiet();
      }),
  );

test('the spill canvas belongs to the worker: resizing re-sends the geometry before obstacles and motion', async () => {
  await withPage({}, async (p) => {
    await p.page.waitForFunction(() => dishMode === 'worker');
    await p.page.evaluate(() => {
      window.__posted = [];
      const real = dishWorker.postMessage.bind(dishWorker);
      dishWorker.postMessage = (m, t) => {
        window.__posted.push(m.type);
        return real(m, t);
      };
    });
    // Styles go to the worker only when they change.
    await p.page.waitForTimeout(300);
    assert.deepEqual(await p.page.evaluate(() => window.__posted.filter((t) => ['fx', 'cell', 'water', 'shake'].includes(t))), []);
    await p.page.setViewportSize({ width: 500, height: 700 });
    await p.page.waitForFunction(() => spillGeometryStale);
    await resizeSettled(p);
    await p.page.evaluate(() => (window.__posted = []));
    await p.send('window', { dx: 12, dy: 0 });
    await p.send('window', { dx: -12, dy: 0 });
    assert.deepEqual(await p.page.evaluate(() => window.__posted), ['spillGeometry', 'spillObstacles', 'motion', 'motion']);
    // The worker sizes its canvas itself: give it the time to paint on it, so that a throw there
    // reaches the console before the page's errors are checked.
    await p.page.waitForTimeout(300);
  });
  await withPage({ dishOnMain: true }, async (p) => {
    await p.page.waitForFunction(() => dishMode === 'main');
    await p.page.setViewportSize({ width: 500, height: 700 });
    await p.page.waitForFunction(() => spillGeometryStale);
    await p.send('window', { dx: 12, dy: 0 });
    assert.deepEqual(await p.page.evaluate(() => [byId('spill-canvas').width, byId('spill-canvas').height]), [500, 700]);
  });
});

test('spill obstacles: visible controls only, appearing ones marked, the dish and the floor flagged', async () => {
  await withPage({ dishOnMain: true, clock: true }, async (p) => {
    await p.page.clock.runFor(200);
    // The start-up reveal shows the scope page; take it away to watch a bank come in.
    await p.page.evaluate(() => document.getElementById('scope-bank').classList.add('init-hidden'));
    const obstacles = () =>
      p.page.evaluate(() =>
        collectSpillObstacles().map((o) => ({ dish: o.dish, floor: !!o.floor, coming: o.coming, sink: o.sink, cx: Math.round(o.cx), hx: Math.round(o.hx), rad: Math.round(o.rad) })),
      );
    let list = await obstacles();
    const dish = await p.page.evaluate(() => {
      const r = document.getElementById('petri-dish').getBoundingClientRect();
      return { cx: Math.round(r.left + r.width / 2), hx: Math.round(r.width / 2) };
    });
    assert.deepEqual(list.filter((o) => o.dish), [{ dish: true, floor: false, coming: false, sink: false, cx: dish.cx, hx: dish.hx, rad: dish.hx }]);
    // Only the lever's and the light/dark slider's grooves sink: hidden banks and their faders are no obstacles.
    assert.equal(list.filter((o) => o.floor).length, 0, 'a hidden bank is no floor');
    assert.equal(list.filter((o) => o.sink).length, 2, 'hidden banks and their faders are no obstacles');
    // The scope board appears through a swap: first coming, with the floor at its top, then there.
    await p.page.evaluate(() => swapPanels([], [document.getElementById('scope-bank')]));
    list = await obstacles();
    const board = list.filter((o) => !o.dish && !o.floor && o.coming);
    assert.ok(board.length >= 1, JSON.stringify(list));
    assert.equal(list.filter((o) => o.floor).length, 1);
    await p.page.clock.runFor(200);
    list = await obstacles();
    assert.deepEqual(list.filter((o) => o.coming), []);
  });
});
