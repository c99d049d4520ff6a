#!/usr/bin/env node
// The dish painter in real time, run by hand (not by CTest):
//   node bench/webui/dish-bench.js [build folder]      (default: build)
// Both dish paths (worker and main thread), 24 cells (half of them motifs) arriving 31 times a
// second, every voice sounding, the dark theme, a control tint, the window sloshing and 150 drops on
// the window. Prints the painter's time per frame (paintDish plus the spill; p50, p95, max over 600
// frames), painted frames per second over 10 s, painter frames over 16.7 ms, and the main thread's
// time per frame. Needs Debian's chromium on the PATH and `npm ci` in tests/webui.
'use strict';

const path = require('path');
const top = path.join(__dirname, '..', '..');
const build = path.resolve(process.argv[2] || path.join(top, 'build'));
process.env.SOLVANE_WEBUI_DIR = process.env.SOLVANE_WEBUI_DIR || path.join(build, 'src', 'webui', 'page');
module.paths.unshift(path.join(build, 'tests', 'webui', 'npm', 'node_modules'), path.join(top, 'tests', 'webui', 'node_modules'));
const { openPage, closeBrowser } = require(path.join(top, 'tests', 'webui', 'lib', 'harness'));

// Times the worker's painter and lets the benchmark put drops on the window, in the served copy only.
function instrument(p, body) {
  if (p !== '/ui.js') return body;
  let text = body.toString('utf8');
  const paint = '    paintDish(fx, cell, water, 150, now / 1000, dt);\n    spill.paint(dt, water.rimPeak(), fx.overlayColor());\n';
  if (!text.includes(paint)) throw new Error('the worker frame changed; update the benchmark');
  text = text.replace(
    paint,
    '    const benchT0 = performance.now();\n' + paint + '    self.postMessage({ bench: performance.now() - benchT0, drops: spill.count() });\n',
  );
  text = text.replace("      case 'shake':", "      case 'benchDrops':\n        for (let i = 0; i < m.n; i++) spill.addDropForTesting(m.x0 + (i % 15) * 24, m.y0 + Math.floor(i / 15) * 18, 2 + (i % 7));\n        break;\n      case 'shake':");
  return Buffer.from(text, 'utf8');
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
    window.__bench = { painter: [], main: [], paints: [], drops: 0 };
    const B = window.__bench;
    if (dishMode === 'worker') {
      dishWorker.onmessage = (e) => {
        if (e.data && typeof e.data.bench === 'number') {
          B.painter.push(e.data.bench);
          B.paints.push(performance.now());
          B.drops = e.data.drops;
        }
      };
    } else {
      // The painter's time on this path: paintDish and the spill's paint that follows it.
      const paint = window.paintDish;
      let t0 = 0;
      window.paintDish = (...a) => {
        t0 = performance.now();
        return paint(...a);
      };
      const spillPaint = mainSpillScene.paint;
      mainSpillScene.paint = (...a) => {
        spillPaint(...a);
        B.painter.push(performance.now() - t0);
        B.paints.push(performance.now());
        B.drops = mainSpillScene.count();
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
  await p.page.evaluate(() => {
    const c = document.getElementById('visualizer-canvas').getBoundingClientRect();
    const n = 150;
    if (dishMode === 'worker') dishWorker.postMessage({ type: 'benchDrops', n, x0: 20, y0: c.bottom + 30 });
    else for (let i = 0; i < n; i++) mainSpillScene.addDropForTesting(20 + (i % 15) * 24, c.bottom + 30 + Math.floor(i / 15) * 18, 2 + (i % 7));
    window.__bench.painter.length = 0;
    window.__bench.main.length = 0;
    window.__bench.paints.length = 0;
  });
  await p.page.waitForTimeout(10000);
  const B = await p.page.evaluate(() => window.__bench);
  await p.close();
  const painter = B.painter.slice(-600);
  const span = (B.paints[B.paints.length - 1] - B.paints[0]) / 1000;
  const q = quantiles(painter);
  const m = quantiles(B.main);
  const fmt = (v) => v.toFixed(2).padStart(6);
  console.log(
    `${mode.padEnd(6)} painter ms p50 ${fmt(q.p50)} p95 ${fmt(q.p95)} max ${fmt(q.max)} | painted fps ${(B.paints.length / span).toFixed(1)} | painter frames > 16.7 ms: ${painter.filter((x) => x > 16.7).length}/${painter.length} | main thread ms p50 ${fmt(m.p50)} p95 ${fmt(m.p95)} | drops at end ${B.drops}`,
  );
}

(async () => {
  try {
    for (const mode of ['worker', 'main']) await run(mode);
  } finally {
    await closeBrowser();
  }
})();
