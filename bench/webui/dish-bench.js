#!/usr/bin/env node
// The dish painter in real time, run by hand (not by CTest):
//   node bench/webui/dish-bench.js [build folder]      (default: build)
// Both dish paths (worker and main thread), 24 cells (half of them motifs) arriving 31 times a
// second, every voice sounding, the dark theme, a control tint, the window sloshing and 150 drops on
// the window. Prints the painter's time per frame (paintDish plus the spill; p50, p95, max over 600
// frames), painted frames per second over 10 s, painter frames over 16.7 ms, and the main thread's
// time per frame, and how many drops lay on the window on average (topped up to 150 as they dry or
// slide off). Needs Debian's chromium on the PATH and playwright-core from the lock file: the build's
// set-up test (ctest -R webui.npm-ci) installs it into build/tests/webui/npm.
'use strict';

const path = require('path');
const { spawnSync } = require('child_process');
const top = path.join(__dirname, '..', '..');
const build = path.resolve(process.argv[2] || path.join(top, 'build'));

// The harness asks for playwright-core by name, from its own folder; Node reads NODE_PATH only at
// start-up, so the benchmark runs itself once more with the installed packages on it.
if (!process.env.SOLVANE_DISH_BENCH_CHILD) {
  const modules = [path.join(build, 'tests', 'webui', 'npm', 'node_modules'), path.join(top, 'tests', 'webui', 'node_modules')];
  if (process.env.NODE_PATH) modules.push(process.env.NODE_PATH);
  const env = Object.assign({}, process.env, {
    SOLVANE_DISH_BENCH_CHILD: '1',
    NODE_PATH: modules.join(path.delimiter),
    SOLVANE_WEBUI_DIR: process.env.SOLVANE_WEBUI_DIR || path.join(build, 'src', 'webui', 'page'),
  });
  const run = spawnSync(process.execPath, [__filename].concat(process.argv.slice(2)), { env, stdio: 'inherit' });
  if (run.error) throw run.error;
  process.exit(run.status === null ? 1 : run.status);
}

const { openPage, closeBrowser } = require(path.join(top, 'tests', 'webui', 'lib', 'harness'));

// 150 drops of 2 to 7 px on free window places 16 px apart (clear of every control and above the
// floor, so that they neither merge nor slide); a drop that dried is put back on its place before
// the next painted frame, so the window holds 150 the whole time.
const DROPS = 150;
const DROP_STEP = 16;
const DROP_MAX_R = 7;

// Times the worker's painter and lets the benchmark put drops on the window, in the served copy only.
function instrument(p, body) {
  if (p !== '/ui.js') return body;
  let text = body.toString('utf8');
  const paint = '    paintDish(fx, cell, water, 150, now / 1000, dt);\n    spill.paint(dt, water.rimPeak(), fx.overlayColor());\n';
  if (!text.includes(paint)) throw new Error('the worker frame changed; update the benchmark');
  text = text.replace(
    paint,
    '    if (self.benchDrops) self.benchDrops(spill);\n    const benchT0 = performance.now();\n' +
      paint +
      '    self.postMessage({ bench: performance.now() - benchT0, drops: spill.count() });\n',
  );
  text = text.replace(
    "      case 'shake':",
    "      case 'benchDrops':\n        self.benchDrops = (" + topUpDrops.toString() + ")(m.places);\n        break;\n      case 'shake':",
  );
  return Buffer.from(text, 'utf8');
}

// Returns a step that refills a spill scene to its places' count, putting drops back on their
// places in turn. Shipped to the worker as text, so it uses nothing from outside.
function topUpDrops(places) {
  let next = 0;
  return (spill) => {
    for (let tries = 0; spill.count() < places.length && tries < places.length; tries++) {
      const [x, y, r] = places[next];
      next = (next + 1) % places.length;
      spill.addDropForTesting(x, y, r);
    }
  };
}

// In the page: n places on a grid of the given step where a drop of up to rMax rests untouched.
function findDropPlaces([n, step, rMax]) {
  const obstacles = collectSpillObstacles();
  const floor = Math.min(...obstacles.filter((o) => o.floor).map((o) => o.cy - o.hy), Infinity);
  const solid = obstacles.filter((o) => !o.floor);
  const sd = (o, x, y) => {
    const rad = Math.min(o.rad || 0, o.hx, o.hy);
    const qx = Math.abs(x - o.cx) - (o.hx - rad);
    const qy = Math.abs(y - o.cy) - (o.hy - rad);
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - rad;
  };
  const margin = rMax * 1.3 + 2;
  const free = [];
  for (let y = step / 2; y < innerHeight - margin; y += step) {
    for (let x = step / 2; x < innerWidth - margin; x += step) {
      if (y > floor - margin || solid.some((o) => sd(o, x, y) < margin)) continue;
      free.push([x, y]);
    }
  }
  if (free.length < n) throw new Error('only ' + free.length + ' free drop places');
  return Array.from({ length: n }, (_, i) => free[Math.floor((i * free.length) / n)].concat(2 + (i % (rMax - 1))));
}

function driver() {
  // 24 cells, half motifs, moving; 31 messages a second with voices; a tint; the window sloshing.
  const cells = (t) => {
    const out = [];
    for (let i = 0; i < 24; i++) {
      const a = (i / 24) * Math.PI * 2 + t * 0.3;
      const r = 0.25 + 0.5 * ((i * 37) % 10) / 10;
      out.push(i + 1, Math.cos(a) * r, Math.sin(a) * r, 1.5 + (i % 4), (i % 4), (i >> 2) % 2, i % 2 ? i % 15 : -1, a, -Math.sin(a) * 0.004, Math.cos(a) * 0.004, 0, 0, 0);
    }
    return out;
  };
  const send = (name, payload) => window.__JUCE__.backend.emitByBackend(name, JSON.stringify(payload));
  send('ui', { page: 0, theme: 0 });
  fxTint = { r: 236, g: 160, b: 130, a: 0.4 };
  let tick = 0;
  setInterval(() => {
    tick++;
    const frame = { voices: { levels: [].concat(...Array.from({ length: 24 }, (_, i) => [i + 1, 0.05 + 0.02 * (i % 5)])) } };
    if (tick % 2 === 0) frame.cells = { cells: cells(tick / 60) };
    frame.window = { dx: tick % 54 < 27 ? 6 : -6, dy: 0 };
    send('frame', frame);
  }, 16);
}

function quantiles(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  const q = (f) => s[Math.min(s.length - 1, Math.floor(f * s.length))];
  return { p50: q(0.5), p95: q(0.95), max: s[s.length - 1] };
}

async function run(mode) {
  const p = await openPage({ dishOnMain: mode === 'main', transform: instrument });
  await p.page.waitForFunction(() => dishMode !== 'pending');
  await p.page.evaluate(() => {
    window.__bench = { painter: [], main: [], paints: [], drops: [] };
    const B = window.__bench;
    if (dishMode === 'worker') {
      dishWorker.onmessage = (e) => {
        if (e.data && typeof e.data.bench === 'number') {
          B.painter.push(e.data.bench);
          B.paints.push(performance.now());
          B.drops.push(e.data.drops);
        }
      };
    } else {
      // The painter's time on this path: paintDish and the spill's paint that follows it.
      const paint = window.paintDish;
      let t0 = 0;
      window.paintDish = (...a) => {
        if (window.benchDrops) window.benchDrops(mainSpillScene);
        t0 = performance.now();
        return paint(...a);
      };
      const spillPaint = mainSpillScene.paint;
      mainSpillScene.paint = (...a) => {
        spillPaint(...a);
        B.painter.push(performance.now() - t0);
        B.paints.push(performance.now());
        B.drops.push(mainSpillScene.count());
      };
    }
    const loop = window.mainLoop;
    window.mainLoop = (ts) => {
      const t0 = performance.now();
      loop(ts);
      B.main.push(performance.now() - t0);
    };
  });
  await p.page.evaluate(driver);
  await p.page.waitForTimeout(500);
  // The page's policy forbids building code from text, so the top-up reaches the main thread as an
  // expression of the driver's own, which the policy does not see.
  const places = await p.page.evaluate(findDropPlaces, [DROPS, DROP_STEP, DROP_MAX_R]);
  await p.page.evaluate('window.benchTopUpDrops = ' + topUpDrops.toString());
  await p.page.evaluate((list) => {
    if (dishMode === 'worker') dishWorker.postMessage({ type: 'benchDrops', places: list });
    else window.benchDrops = window.benchTopUpDrops(list);
  }, places);
  // The measured span starts once the drops lie there and their sprites are baked.
  await p.page.waitForTimeout(500);
  await p.page.evaluate(() => {
    window.__bench.painter.length = 0;
    window.__bench.main.length = 0;
    window.__bench.paints.length = 0;
    window.__bench.drops.length = 0;
  });
  await p.page.waitForTimeout(10000);
  const B = await p.page.evaluate(() => window.__bench);
  const errors = p.consoleErrors.concat(p.pageErrors);
  await p.close();
  if (errors.length || !B.painter.length) throw new Error(mode + ': no painted frames measured ' + JSON.stringify(errors));
  const painter = B.painter.slice(-600);
  const drops = B.drops.slice(-600);
  const dropsMean = drops.reduce((a, b) => a + b, 0) / Math.max(1, drops.length);
  const span = (B.paints[B.paints.length - 1] - B.paints[0]) / 1000;
  const q = quantiles(painter);
  const m = quantiles(B.main);
  const fmt = (v) => v.toFixed(2).padStart(6);
  console.log(
    `${mode.padEnd(6)} painter ms p50 ${fmt(q.p50)} p95 ${fmt(q.p95)} max ${fmt(q.max)} | painted fps ${(B.paints.length / span).toFixed(1)} | painter frames > 16.7 ms: ${painter.filter((x) => x > 16.7).length}/${painter.length} | main thread ms p50 ${fmt(m.p50)} p95 ${fmt(m.p95)} | drops mean ${dropsMean.toFixed(1)} min ${Math.min(...drops)}`,
  );
}

(async () => {
  try {
    for (const mode of ['worker', 'main']) await run(mode);
  } finally {
    await closeBrowser();
  }
})();
