// The dish host: runs the dish factories in a worker on two transferred canvases, or on the main
// thread when the browser cannot (or the page flag __SOLVANE_DISH_ON_MAIN asks it not to), and keeps
// the scenes' styles in step with the theme, the light and the held note.

// The worker's main. It is shipped as source text and applied to the five factories, so it uses
// nothing of the page's scope.
function runDishWorker(createDishFxScene, createCellScene, createWaterScene, paintDish, createSpillScene) {
  const FRAME_MS = 1000 / 60;
  let fx = null;
  let cell = null;
  let water = null;
  let spill = null;
  let ctx = null;
  let env = null;
  let styles = null;
  let spillCanvas = null;
  const THEME_FIELDS = {
    fx: ['dark', 'shadowDark', 'dishInnerLight', 'shadowLight'],
    cell: ['palette', 'dark', 'shadowDark'],
    water: ['dark'],
  };
  const LIGHT_FIELDS = {
    fx: ['lightSx', 'lightSy', 'turn'],
    cell: ['lightDx', 'lightDy', 'lightToward'],
    water: ['turn', 'lightSx', 'lightSy'],
  };
  const sceneOf = (kind) => (kind === 'fx' ? fx : kind === 'cell' ? cell : water);
  const differs = (a, b, fields) => fields.some((f) => JSON.stringify(a[f]) !== JSON.stringify(b[f]));
  const makeCanvas = (w, h) => new OffscreenCanvas(Math.max(1, w), Math.max(1, h));

  function replaceStyle(kind, next) {
    const st = styles[kind];
    const theme = differs(st, next, THEME_FIELDS[kind]);
    const light = differs(st, next, LIGHT_FIELDS[kind]);
    for (const k of Object.keys(st)) if (!(k in next)) delete st[k];
    Object.assign(st, next);
    const scene = sceneOf(kind);
    if (theme && scene.themeChanged) scene.themeChanged();
    if (light && scene.lightChanged) scene.lightChanged();
  }

  let frameInterval = FRAME_MS;
  let lastTs = null;
  let frameCount = 0;
  let lastPaint = null;
  const schedule = (fn) => (typeof self.requestAnimationFrame === 'function' ? self.requestAnimationFrame(fn) : setTimeout(() => fn(performance.now()), 16));

  function frame(ts) {
    schedule(frame);
    if (lastTs !== null) {
      const iv = ts - lastTs;
      if (iv > 0 && iv < 100) frameInterval += 0.1 * (iv - frameInterval);
    }
    lastTs = ts;
    const k = Math.max(1, Math.floor(FRAME_MS / frameInterval + 0.05));
    frameCount++;
    if (frameCount % k !== 0) return;
    const now = performance.now();
    const dt = lastPaint === null ? 0 : Math.min(0.1, (now - lastPaint) / 1000);
    lastPaint = now;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.setTransform(env.CANVAS_DPR, 0, 0, env.CANVAS_DPR, 0, 0);
    paintDish(fx, cell, water, 150, now / 1000, dt);
    spill.paint(dt, water.rimPeak(), fx.overlayColor());
  }

  self.onmessage = (e) => {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    if (m.type === 'init') {
      if (fx) return;
      env = m.env;
      styles = { fx: m.fx, cell: m.cell, water: m.water };
      ctx = m.canvas.getContext('2d');
      spillCanvas = m.spillCanvas;
      const base = (st, c) => Object.assign({}, env, { cctx: c, st, makeCanvas });
      fx = createDishFxScene(base(styles.fx, ctx));
      cell = createCellScene(base(styles.cell, ctx));
      water = createWaterScene(base(styles.water, ctx));
      spill = createSpillScene(base(styles.fx, null));
      cell.prebake();
      schedule(frame);
      return;
    }
    if (!fx) return;
    switch (m.type) {
      case 'cells':
        cell.setCells(m.data, performance.now() / 1000);
        break;
      case 'voices':
        cell.setVoices(m.data);
        break;
      case 'ripple':
        fx.addRipple(m.ripple, m.cap);
        break;
      case 'stir':
        if (m.op === 'down') water.stirDown(m.x, m.y);
        else if (m.op === 'move') water.stirMove(m.x, m.y);
        else if (m.op === 'poke') water.poke(m.x, m.y);
        else if (m.op === 'up') water.stirUp();
        break;
      case 'motion':
        water.pushMotion(m.dx, m.dy);
        spill.pushMotion(m.dx, m.dy);
        break;
      case 'spillGeometry': {
        // The spill canvas belongs to the worker since the transfer: only the worker may size it.
        const g = m.geo;
        spillCanvas.width = Math.max(1, Math.round(g.w * g.dpr));
        spillCanvas.height = Math.max(1, Math.round(g.h * g.dpr));
        spill.setGeometry(Object.assign({}, g, { ctx: spillCanvas.getContext('2d') }));
        break;
      }
      case 'spillObstacles':
        spill.setObstacles(m.list, m.appearSec);
        break;
      case 'spillPoke':
        spill.poke(m.x, m.y, m.down, m.t);
        break;
      case 'fx':
      case 'cell':
      case 'water':
        replaceStyle(m.type, m.st);
        break;
      case 'shake':
        styles.cell.shake = m.v;
        break;
      default:
        break;
    }
  };
}

const fxStyle = {
  dark: false,
  lightSx: 1,
  lightSy: 1,
  turn: 0,
  target: null,
  shadowDark: '#808ead',
  dishInnerLight: '#f4f7fc',
  shadowLight: '#f4f7fc',
};
const cellStyle = {
  palette: DISPLAY_PALETTE_LIGHT,
  dark: false,
  shadowDark: '#808ead',
  lightDx: 0.7071,
  lightDy: 0.7071,
  lightToward: -0.75 * Math.PI,
  shake: 0,
};
const waterStyle = { dark: false, overlayA: 0, turn: 0, lightSx: 1, lightSy: 1 };

let dishMode = 'pending'; // then 'worker' or 'main', for good
let dishWorker = null;
let dishStarted = false;
let themeStylesDirty = true;
themeListeners.push(() => {
  themeStylesDirty = true;
});

const visualizerCanvas = byId('visualizer-canvas');
const visualizerCtx = visualizerCanvas.getContext('2d');
{
  const px = Math.round(CANVAS_SIZE * CANVAS_DPR);
  visualizerCanvas.width = px;
  visualizerCanvas.height = px;
}

function mainMakeCanvas(w, h) {
  const c = document.createElement('canvas');
  c.width = Math.max(1, w);
  c.height = Math.max(1, h);
  return c;
}

const mainEnv = (st, ctx) => Object.assign({}, DISH_ENV, { cctx: ctx, st, makeCanvas: mainMakeCanvas });
// The main thread's scenes exist from the start; the cell scene's kit also serves the pipette.
const mainFxScene = createDishFxScene(mainEnv(fxStyle, visualizerCtx));
const mainCellScene = createCellScene(mainEnv(cellStyle, visualizerCtx));
const mainWaterScene = createWaterScene(mainEnv(waterStyle, visualizerCtx));
const mainSpillScene = createSpillScene(mainEnv(fxStyle, null));

const THEME_STYLE_FIELDS = {
  fx: ['dark', 'shadowDark', 'dishInnerLight', 'shadowLight'],
  cell: ['palette', 'dark', 'shadowDark'],
  water: ['dark'],
};
const LIGHT_STYLE_FIELDS = {
  fx: ['lightSx', 'lightSy', 'turn'],
  cell: ['lightDx', 'lightDy', 'lightToward'],
  water: ['turn', 'lightSx', 'lightSy'],
};
const sameValue = (a, b) => a === b || JSON.stringify(a) === JSON.stringify(b);

let cssShadowDark = '#808ead';
let cssDishInnerLight = '#f4f7fc';
let cssShadowLight = '#f4f7fc';

function updateStyle(kind, st, next, force) {
  let theme = false;
  let light = false;
  let other = false;
  for (const f in next) {
    if (sameValue(st[f], next[f])) continue;
    st[f] = next[f];
    if (THEME_STYLE_FIELDS[kind].includes(f)) theme = true;
    else if (LIGHT_STYLE_FIELDS[kind].includes(f)) light = true;
    else other = true;
  }
  if (!(theme || light || other || force)) return;
  if (dishMode === 'worker') {
    dishWorker.postMessage({ type: kind, st: Object.assign({}, st) });
  } else {
    const scene = kind === 'fx' ? mainFxScene : kind === 'cell' ? mainCellScene : mainWaterScene;
    if (theme || force) scene.themeChanged();
    if (light || force) scene.lightChanged();
  }
}

function syncSceneStyles(force) {
  if (force || themeStylesDirty) {
    themeStylesDirty = false;
    const cs = getComputedStyle(document.body);
    cssShadowDark = cs.getPropertyValue('--shadow-dark').trim() || '#808ead';
    cssDishInnerLight = cs.getPropertyValue('--dish-inner-light').trim() || '#f4f7fc';
    cssShadowLight = cs.getPropertyValue('--shadow-light').trim() || '#f4f7fc';
  }
  const dark = isDarkTheme();
  updateStyle(
    'fx',
    fxStyle,
    {
      dark,
      lightSx,
      lightSy,
      turn: lightTurn,
      target: fxTint ? Object.assign({}, fxTint) : null,
      shadowDark: cssShadowDark,
      dishInnerLight: cssDishInnerLight,
      shadowLight: cssShadowLight,
    },
    force,
  );
  updateStyle('water', waterStyle, { dark, turn: lightTurn, lightSx, lightSy }, force);
  const shake = Math.round(shakeValue * 1000) / 1000;
  const cellNext = {
    palette: drawnPalette(),
    dark,
    shadowDark: cssShadowDark,
    lightDx: lightDirX,
    lightDy: lightDirY,
    lightToward,
  };
  updateStyle('cell', cellStyle, cellNext, force);
  if (cellStyle.shake !== shake) {
    cellStyle.shake = shake;
    if (dishMode === 'worker') dishWorker.postMessage({ type: 'shake', v: shake });
  }
}

function workerSource() {
  const parts = ['"use strict";\n'];
  const named = [
    ['createDishFxScene', createDishFxScene],
    ['createCellScene', createCellScene],
    ['createWaterScene', createWaterScene],
    ['paintDish', paintDish],
    ['createSpillScene', createSpillScene],
  ];
  for (const [name, fn] of named) parts.push('const ' + name + ' = ' + fn.toString() + ';\n');
  parts.push('(' + runDishWorker.toString() + ')(createDishFxScene, createCellScene, createWaterScene, paintDish, createSpillScene);\n');
  return parts.join('');
}

function startDishWorker() {
  syncSceneStyles(true);
  try {
    const workerCanvas = byId('dish-worker-canvas');
    const spillCanvas = byId('spill-canvas');
    if (window.__SOLVANE_DISH_ON_MAIN) throw new Error('dish on main thread');
    if (!workerCanvas || !spillCanvas || typeof OffscreenCanvas === 'undefined' || !workerCanvas.transferControlToOffscreen) {
      throw new Error('no OffscreenCanvas');
    }
    const px = Math.round(CANVAS_SIZE * CANVAS_DPR);
    workerCanvas.width = px;
    workerCanvas.height = px;
    const url = URL.createObjectURL(new Blob([workerSource()], { type: 'text/javascript' }));
    const worker = new Worker(url);
    const offscreen = workerCanvas.transferControlToOffscreen();
    const offscreenSpill = spillCanvas.transferControlToOffscreen();
    worker.onerror = (e) => {
      console.error('dish worker: ' + ((e && e.message) || 'error'));
    };
    dishWorker = worker;
    dishMode = 'worker';
    worker.postMessage(
      {
        type: 'init',
        canvas: offscreen,
        spillCanvas: offscreenSpill,
        env: DISH_ENV,
        fx: Object.assign({}, fxStyle),
        cell: Object.assign({}, cellStyle),
        water: Object.assign({}, waterStyle),
      },
      [offscreen, offscreenSpill],
    );
    if (latestCells && latestCells.length) worker.postMessage({ type: 'cells', data: latestCells });
    return true;
  } catch (err) {
    // The reason (the page flag, or no OffscreenCanvas) is ours alone: the dish simply stays here.
    dishMode = 'main';
    dishWorker = null;
    return false;
  }
}

function startDish() {
  if (dishStarted) return;
  dishStarted = true;
  if (!startDishWorker()) {
    dishMode = 'main';
    mainCellScene.prebake();
    if (latestCells && latestCells.length) mainCellScene.setCells(latestCells, nowMs() / 1000);
  }
  spillGeometryStale = true;
  requestAnimationFrame(mainLoop);
}

// Front-ends that reach the scenes wherever they run.
function postToDish(message, onMain) {
  if (dishMode === 'worker') dishWorker.postMessage(message);
  else onMain();
}

function handleNativeCells(p) {
  latestCells = p.cells;
  if (dishMode === 'worker') dishWorker.postMessage({ type: 'cells', data: p.cells });
  else mainCellScene.setCells(p.cells, nowMs() / 1000);
}

function handleNativeVoices(p) {
  postToDish({ type: 'voices', data: p.levels }, () => mainCellScene.setVoices(p.levels));
}

function addRipple(ripple, cap) {
  postToDish({ type: 'ripple', ripple, cap: cap || 0 }, () => mainFxScene.addRipple(ripple, cap || 0));
}

// Client pixels to water grid units, over the dish canvas.
function waterGridPoint(clientX, clientY) {
  const r = byId('petri-dish').getBoundingClientRect();
  const w = r.width || DISH_CSS_SIZE;
  return { x: (clientX - r.left) / (w / CANVAS_SIZE) / WATER_CELL - 0.5, y: (clientY - r.top) / (w / CANVAS_SIZE) / WATER_CELL - 0.5 };
}

function waterStir(op, x, y) {
  postToDish({ type: 'stir', op, x, y }, () => {
    if (op === 'down') mainWaterScene.stirDown(x, y);
    else if (op === 'move') mainWaterScene.stirMove(x, y);
    else if (op === 'poke') mainWaterScene.poke(x, y);
    else mainWaterScene.stirUp();
  });
}

function waterStirDown(clientX, clientY) {
  const p = waterGridPoint(clientX, clientY);
  waterStir('down', p.x, p.y);
}
function waterStirMove(clientX, clientY) {
  const p = waterGridPoint(clientX, clientY);
  waterStir('move', p.x, p.y);
}
function waterStirUp() {
  waterStir('up', 0, 0);
}
// A poke at a point in dish canvas units.
function waterPoke(ux, uy) {
  waterStir('poke', ux / WATER_CELL - 0.5, uy / WATER_CELL - 0.5);
}
