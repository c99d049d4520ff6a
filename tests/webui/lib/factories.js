// Loads the dish factories from their source text into a bare JavaScript context, as the worker does,
// with a recording 2D context and a seeded Math.random: a factory that reached for anything of the
// page's scope would fail here.
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const SOURCE = process.env.SOLVANE_SOURCE_DIR || path.join(__dirname, '..', '..', '..');
const JS_DIR = path.join(SOURCE, 'src', 'webui', 'js');

function pieceText(prefix) {
  const file = fs.readdirSync(JS_DIR).find((f) => f.startsWith(prefix));
  return fs.readFileSync(path.join(JS_DIR, file), 'utf8');
}

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A 2D context that records every call by name and answers the few calls that return something.
function recordingContext(canvas, log) {
  const gradient = () => ({ addColorStop() {} });
  const answers = {
    createRadialGradient: gradient,
    createLinearGradient: gradient,
    getImageData: (x, y, w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
    createImageData: (w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
    measureText: () => ({ width: 0 }),
  };
  const state = { canvas };
  return new Proxy(state, {
    get(target, prop) {
      if (prop in target) return target[prop];
      if (typeof prop !== 'string') return undefined;
      return (...args) => {
        log.push(prop);
        return answers[prop] ? answers[prop](...args) : undefined;
      };
    },
    set(target, prop, value) {
      target[prop] = value;
      return true;
    },
  });
}

function makeCanvasFactory(log) {
  return (w, h) => {
    const canvas = { width: w, height: h };
    const ctx = recordingContext(canvas, log);
    canvas.getContext = () => ctx;
    return canvas;
  };
}

// The page's dish environment, read from the palettes piece with just enough of a window for it.
function dishEnv() {
  const sandbox = { window: { devicePixelRatio: 1 }, isDarkTheme: () => false };
  vm.createContext(sandbox);
  vm.runInContext(pieceText('36-') + '\nthis.__env = DISH_ENV;', sandbox);
  return JSON.parse(JSON.stringify(sandbox.__env));
}

/** The five factories evaluated from their own text in a context with no page at all. */
function loadFactories(seed = 1) {
  const timers = [];
  const sandbox = {
    Path2D: class Path2D {
      constructor(d) {
        this.d = d;
      }
    },
    setInterval: (fn) => {
      timers.push(fn);
      return timers.length;
    },
    clearInterval() {},
    performance: { now: () => 0 },
  };
  vm.createContext(sandbox);
  vm.runInContext('Math.random = ' + mulberry32.toString() + '(' + seed + ');', sandbox);
  const names = ['37-', '38-', '39-', '40-', '44-'];
  const text = '"use strict";\n' + names.map(pieceText).join('\n') + '\nthis.__f = { createDishFxScene, createCellScene, paintDish, createWaterScene, createSpillScene };';
  vm.runInContext(text, sandbox);
  const env = dishEnv();
  const log = [];
  const makeCanvas = makeCanvasFactory(log);
  const make = (factory, st, withCtx = true) =>
    sandbox.__f[factory](Object.assign({}, env, { cctx: withCtx ? makeCanvas(300, 300).getContext('2d') : null, st, makeCanvas }));
  return { f: sandbox.__f, env, make, log, makeCanvas, timers, sandbox };
}

module.exports = { loadFactories, dishEnv, pieceText, mulberry32, JS_DIR, SOURCE };
