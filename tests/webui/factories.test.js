// The dish factories under Node alone, loaded from their own text with nothing of the page around
// them (as the worker loads them), a recording context and a seeded Math.random.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const { loadFactories, SOURCE } = require('./lib/factories');

const lightCell = () => ({ palette: [['#80BAFD', '#C7ADFD'], ['#FDA095', '#FAAADC'], ['#B4D76B', '#F4BC6C'], ['#68D4A7', '#42DEF1']], dark: false, shadowDark: '#808ead', lightDx: 0.7071, lightDy: 0.7071, lightToward: -0.75 * Math.PI, shake: 0 });
const fxStyle = () => ({ dark: false, lightSx: 1, lightSy: 1, turn: 0, target: null, shadowDark: '#808ead', dishInnerLight: '#f4f7fc', shadowLight: '#f4f7fc' });
const waterStyle = () => ({ dark: false, overlayA: 0, turn: 0, lightSx: 1, lightSy: 1 });
// Values made inside the factories' own context, as plain values of this one.
const plain = (v) => JSON.parse(JSON.stringify(v));
const rec = (id, x, y, extra = {}) => {
  const r = [id, x, y, 2, 0, 0, -1, 0, 0, 0, 0, 0, 0];
  for (const k in extra) r[k] = extra[k];
  return r;
};

test('every factory builds and paints a frame with nothing but its environment', () => {
  const { f, make, log } = loadFactories();
  const fx = make('createDishFxScene', fxStyle());
  const cell = make('createCellScene', lightCell());
  const water = make('createWaterScene', waterStyle());
  const spill = make('createSpillScene', fxStyle(), false);
  cell.setCells([].concat(rec(1, 0, 0), rec(2, 0.1, 0, { 6: 5 })), 0);
  water.pushMotion(20, 0);
  const result = f.paintDish(fx, cell, water, 150, 0.016, 0.016);
  spill.paint(0.016, water.rimPeak(), fx.overlayColor());
  assert.equal(result.active, true);
  assert.ok(log.includes('fill') && log.includes('drawImage'));
});

test('cells glide between messages and jump across a gap', () => {
  const cases = [
    // [second message after s, drawn at s after it, expected x of a cell moving from 0 to 0.3]
    { gap: 0.032, at: 0.016, x: 0.3 * (0.016 / (1 / 30 + 0.2 * (0.032 - 1 / 30))) },
    { gap: 0.032, at: 0.05, x: 0.3 },
    { gap: 0.25, at: 0.001, x: 0.3 },
    { gap: 0.004, at: 0.001, x: 0.3 },
  ];
  for (const c of cases) {
    const { make } = loadFactories();
    const cell = make('createCellScene', lightCell());
    cell.setCells(rec(7, 0, 0), 10);
    cell.setCells(rec(7, 0.3, 0), 10 + c.gap);
    cell.advance(10 + c.gap + c.at);
    const x = cell.drawnRecords()[0][1];
    assert.ok(Math.abs(x - c.x) < 1e-9, JSON.stringify(c) + ' drew x ' + x);
  }
});

test('voice peaks become glow levels from -40 dB (silent) to -10 dB (full)', () => {
  const { make } = loadFactories();
  const cell = make('createCellScene', lightCell());
  const table = [
    [1, 0.01, 0],
    [2, 0.1, 2 / 3],
    [3, Math.pow(10, -1.5), 1 / 3],
    [4, 1, 1],
    [5, 0, 0],
  ];
  cell.setCells([].concat(...table.map(([id], i) => rec(id, -0.5 + 0.2 * i, 0))), 0);
  cell.advance(0);
  cell.setVoices([].concat(...table.map(([id, peak]) => [id, peak])));
  cell.halos(150, 0, 10);
  for (const [id, , level] of table) assert.ok(Math.abs(cell.stateOf(id).sing - level) < 1e-6, 'cell ' + id + ': ' + cell.stateOf(id).sing);
  cell.setVoices([]);
  cell.halos(150, 0, 10);
  for (const [id] of table) assert.equal(cell.stateOf(id).sing, 0);
});

test('ripples grow, fade, go at the end of their life and respect a cap per kind', () => {
  const { make } = loadFactories();
  const fx = make('createDishFxScene', fxStyle());
  for (let i = 0; i < 6; i++) fx.addRipple({ kind: 'cell-event', x: 150, y: 150, radius: i, fadePerSec: 1.5, pxPerSec: 40 }, 4);
  fx.addRipple({ kind: 'jackpot', x: 150, y: 150, fadePerSec: 0.8, pxPerSec: 70, glints: 12 }, 0);
  assert.deepEqual(plain(fx.rippleKinds()), ['cell-event', 'cell-event', 'cell-event', 'cell-event', 'jackpot']);
  fx.ripples(0.5); // cell-event life 1 - 0.75, jackpot 1 - 0.4
  assert.equal(fx.rippleCount(), 5);
  fx.ripples(0.2); // cell-event reaches 0.0 and goes; jackpot lives on
  assert.deepEqual(plain(fx.rippleKinds()), ['jackpot']);
  fx.ripples(1);
  assert.equal(fx.rippleCount(), 0);
});

test("the page's hash01 is the dish's", () => {
  const exe = process.env.SOLVANE_HASH01_PRINT;
  assert.ok(exe, 'SOLVANE_HASH01_PRINT names the helper built beside the tests');
  const inputs = [0, 1, 5, 18, 3, 13 * 77 + 5, 7 * 77 + 3, 0xffffff, 16777215 * 13 + 5, 2147483647, 4294967295];
  const native = execFileSync(exe, inputs.map(String)).toString().trim().split('\n').map(Number);
  const { make } = loadFactories();
  const cell = make('createCellScene', lightCell());
  assert.deepEqual(inputs.map((n) => cell.kit.hash01(n)), native);
});

test('the slosh comes to rest by itself, and the next one starts on new depths', () => {
  const { make } = loadFactories(7);
  const water = make('createWaterScene', waterStyle());
  water.pushMotion(25, -10);
  const first = water.faceDepths().hu.slice();
  let frames = 0;
  while (water.isActive() && frames < 60 * 30) {
    water.paint(1 / 60);
    frames++;
  }
  assert.equal(water.isActive(), false, 'at rest after ' + frames + ' frames');
  assert.ok(frames > 10);
  assert.deepEqual(plain(water.rimPeak()), [0, 0, 0]);
  assert.equal(water.paint(1 / 60).active, false);
  water.pushMotion(25, -10);
  const second = water.faceDepths().hu;
  let differ = 0;
  for (let i = 0; i < first.length; i++) if (first[i] !== second[i]) differ++;
  assert.ok(differ > 1000, differ + ' face depths changed');
});

test('hard stirring stays bounded, dents on release and comes to rest', () => {
  const { make } = loadFactories(11);
  const water = make('createWaterScene', waterStyle());
  water.stirDown(40, 40);
  let highest = 0;
  for (let i = 0; i < 120; i++) {
    const a = i / 6;
    water.stirMove(40 + Math.cos(a) * 18, 40 + Math.sin(a) * 25);
    water.paint(1 / 60);
    highest = Math.max(highest, water.maxHeight());
  }
  water.stirUp();
  let frames = 0;
  while (water.isActive() && frames < 1200) {
    water.paint(1 / 60);
    highest = Math.max(highest, water.maxHeight());
    frames++;
  }
  assert.ok(highest > 0.05 && highest < 10, 'highest ' + highest + ' mm');
  assert.equal(water.isActive(), false, 'still stirred after ' + frames + ' frames');
});

// Moves the window back and forth by `step` px per 60 Hz frame with a towering rim wave.
function shake(spill, step, frames) {
  for (let i = 0; i < frames; i++) {
    spill.pushMotion(i % 20 < 10 ? step : -step, 0);
    spill.paint(1 / 60, [30, 0.5, 0.4], { r: 200, g: 120, b: 120, a: 0.3 });
  }
}

test('a slow window never spills however high the wave; a fast one spills at most 150 drops', () => {
  const geometry = (ctx) => ({ ctx, w: 415, h: 646, dpr: 1, cx: 207, cy: 177, liquidR: 107.2, rimR: 120, frameR: 24 });
  const cases = [
    { step: 8, spills: false }, // 480 px/s
    { step: 40, spills: true }, // 2400 px/s
  ];
  for (const c of cases) {
    const { make, makeCanvas } = loadFactories(3);
    const spill = make('createSpillScene', fxStyle(), false);
    spill.setGeometry(geometry(makeCanvas(415, 646).getContext('2d')));
    let most = 0;
    for (let round = 0; round < 8; round++) {
      shake(spill, c.step, 60);
      most = Math.max(most, spill.count());
    }
    if (c.spills) {
      assert.ok(most > 20, 'drops: ' + most);
      assert.ok(most <= 150, 'drops: ' + most);
    } else {
      assert.equal(most, 0);
    }
  }
});

test('a wipe that starts on a control leaves the drops; one on the window wipes them', () => {
  for (const onControl of [true, false]) {
    const { make, makeCanvas } = loadFactories(5);
    const spill = make('createSpillScene', fxStyle(), false);
    spill.setGeometry({ ctx: makeCanvas(415, 646).getContext('2d'), w: 415, h: 646, dpr: 1, cx: 207, cy: 177, liquidR: 107.2, rimR: 120, frameR: 24 });
    spill.setObstacles([{ cx: 100, cy: 450, hx: 27.5, hy: 60, rad: 27.5, sink: true, dish: false, coming: false }], 0);
    spill.addDropForTesting(60, 380, 3);
    const startX = onControl ? 100 : 40;
    spill.poke(startX, 380, true, 0);
    for (let t = 1; t <= 30; t++) spill.poke(startX + t, 380, true, t * 16);
    spill.poke(startX + 30, 380, false, 500);
    assert.equal(spill.count(), onControl ? 1 : 0);
  }
});

// Decodes the unfiltered RGBA PNGs the texture script writes.
function pngPixels(file) {
  const buf = fs.readFileSync(file);
  let off = 8;
  const idat = [];
  let width = 0;
  while (off < buf.length) {
    const len = buf.readUInt32BE(off);
    const type = buf.toString('ascii', off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + len);
    if (type === 'IHDR') width = data.readUInt32BE(0);
    if (type === 'IDAT') idat.push(data);
    off += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rows = [];
  for (let y = 0; y * (width * 4 + 1) < raw.length; y++) rows.push(raw.subarray(y * (width * 4 + 1) + 1, (y + 1) * (width * 4 + 1)));
  return { width, rows };
}

test('the texture script rebuilds the committed tiles byte for byte, and they tile without a seam', () => {
  const { makeTextures } = require(path.join(SOURCE, 'tools', 'textures', 'make-textures.js'));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'solvane-textures-'));
  try {
    for (const file of makeTextures(dir)) {
      const committed = path.join(SOURCE, 'src', 'webui', 'assets', path.basename(file));
      assert.ok(fs.readFileSync(file).equals(fs.readFileSync(committed)), path.basename(file) + ' differs');
      const { width, rows } = pngPixels(committed);
      assert.equal(width, 160);
      assert.equal(rows.length, 160);
      // The step across the wrap (last column to first, last row to first) is no larger than a step inside.
      const alpha = (x, y) => rows[y][x * 4 + 3];
      let inner = 0;
      let wrap = 0;
      for (let y = 0; y < 160; y++) {
        for (let x = 0; x < 159; x++) inner += Math.abs(alpha(x + 1, y) - alpha(x, y));
        wrap += Math.abs(alpha(0, y) - alpha(159, y));
      }
      for (let x = 0; x < 160; x++) wrap += Math.abs(alpha(x, 0) - alpha(x, 159));
      const innerMean = inner / (160 * 159);
      const wrapMean = wrap / 320;
      assert.ok(wrapMean < innerMean * 1.3, path.basename(file) + ': wrap ' + wrapMean + ' vs inner ' + innerMean);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the motif shapes are the page's symbols", () => {
  const html = fs.readFileSync(path.join(SOURCE, 'src', 'webui', 'index.html'), 'utf8');
  const { env } = loadFactories();
  const names = ['normal'].concat(env.MOTIF_IDS);
  for (const name of names) {
    const m = html.match(new RegExp('<symbol id="m-' + name + '"[^>]*>([\\s\\S]*?)</symbol>'));
    assert.ok(m, 'symbol m-' + name);
    const paths = [...m[1].matchAll(/<path d="([^"]+)"/g)].map((x) => x[1]);
    assert.deepEqual(paths, plain(env.MOTIF_SHAPES[name].parts.map((p) => p.d)), name);
    const core = (env.MOTIF_SHAPES[name].core || [50, 50]).join(',');
    assert.match(m[1], new RegExp('<circle cx="' + core.split(',')[0] + '" cy="' + core.split(',')[1] + '" r="9.4" fill="#fff" opacity=".5"/>\\s*$'));
  }
});
