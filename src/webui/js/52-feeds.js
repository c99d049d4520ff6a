// Spill feeds: the spill scene works in window client pixels, so the main thread tells it where the
// dish and the window's frame are, which controls drops can rest on, and where the pointer wipes.

const OBSTACLE_SELECTOR =
  '#petri-dish, .fader-button-well, .arc-slider-groove, .mode-btn, .corner-nav-btn, .slider, .fx-toggle, ' +
  '.pipette-dish, .preset-slot, .keyboard, .scope-board, .pipette-ground, .chart-ground';
const SINK_SELECTOR = '.slider, .fx-toggle, .arc-slider-groove';
const FLOOR_SELECTOR = '.scope-board, .pipette-ground, .chart-ground';
const OBSTACLE_REFRESH_AFTER_UP_MS = 400;

let spillGeometryStale = true;
let spillGeometry = null;
let obstacleRefreshAt = 0;
let lastMotionAt = -Infinity;

function onWindowResized() {
  spillGeometryStale = true;
  applyFrameLight();
}

function sendSpillGeometry() {
  if (dishMode === 'pending') return false;
  const canvas = byId('visualizer-canvas');
  const r = canvas.getBoundingClientRect();
  const rim = document.querySelector('.frame-rim');
  const frameR = rim ? parseFloat(getComputedStyle(rim).borderTopLeftRadius) || 0 : 0;
  const geo = {
    w: window.innerWidth,
    h: window.innerHeight,
    dpr: Math.min(window.devicePixelRatio || 1, 3),
    cx: r.left + r.width / 2,
    cy: r.top + r.height / 2,
    liquidR: (DISH_INNER_RADIUS_PX * r.width) / CANVAS_SIZE,
    rimR: r.width / 2,
    frameR,
  };
  spillGeometry = geo;
  spillGeometryStale = false;
  if (dishMode === 'worker') {
    dishWorker.postMessage({ type: 'spillGeometry', geo });
  } else {
    // Only once the dish is known to stay here may the main thread size and draw on this canvas:
    // after a transfer both would belong to the worker.
    const c = byId('spill-canvas');
    c.width = Math.max(1, Math.round(geo.w * geo.dpr));
    c.height = Math.max(1, Math.round(geo.h * geo.dpr));
    mainSpillScene.setGeometry(Object.assign({}, geo, { ctx: c.getContext('2d') }));
  }
  return true;
}

function ensureSpillGeometry() {
  if (spillGeometryStale) return sendSpillGeometry();
  return spillGeometry !== null;
}

// 0 hidden, 1 visible, 2 appearing (hidden only by what the last panel swap is bringing in).
function obstacleVisibility(el) {
  const incoming = lastPanelSwap.incoming;
  let appearing = false;
  for (let n = el; n && n !== document.body; n = n.parentElement) {
    const cl = n.classList;
    if (cl.contains('init-hidden') || cl.contains('page-hidden')) {
      if (incoming.includes(n)) appearing = true;
      else return 0;
    }
    const cs = getComputedStyle(n);
    if (cs.display === 'none' || cs.visibility === 'hidden') return 0;
  }
  if (el.classList.contains('fader-button-well')) {
    const button = el.querySelector('button, .arc-slider');
    if (button && button.classList.contains('init-hidden') && !incoming.includes(button)) return 0;
    if (button && button.classList.contains('init-hidden')) appearing = true;
  }
  return appearing ? 2 : 1;
}

function obstacleRadius(el, r) {
  const parse = (cs) => {
    const v = cs.borderTopLeftRadius;
    if (!v) return 0;
    if (v.endsWith('%')) return (parseFloat(v) / 100) * r.width;
    return parseFloat(v) || 0;
  };
  const own = parse(getComputedStyle(el));
  if (own > 0) return own;
  return parse(getComputedStyle(el, '::before'));
}

function collectSpillObstacles() {
  const list = [];
  let floorTop = Infinity;
  for (const el of document.querySelectorAll(OBSTACLE_SELECTOR)) {
    const r = el.getBoundingClientRect();
    if (r.width < 4 || r.height < 4) continue;
    const vis = obstacleVisibility(el);
    if (vis === 0) continue;
    list.push({
      cx: r.left + r.width / 2,
      cy: r.top + r.height / 2,
      hx: r.width / 2,
      hy: r.height / 2,
      rad: obstacleRadius(el, r),
      sink: el.matches(SINK_SELECTOR),
      dish: el.id === 'petri-dish',
      coming: vis === 2,
    });
    if (el.matches(FLOOR_SELECTOR) && r.height >= 4) floorTop = Math.min(floorTop, r.top);
  }
  if (floorTop < Infinity) {
    const w = window.innerWidth;
    list.push({ cx: w / 2, cy: floorTop + w, hx: w, hy: w, rad: 0, sink: false, dish: false, floor: true, coming: false });
  }
  return list;
}

function sendSpillObstacles(appearSec) {
  if (!ensureSpillGeometry()) return;
  const list = collectSpillObstacles();
  const appear = Math.max(0, appearSec || 0);
  if (dishMode === 'worker') dishWorker.postMessage({ type: 'spillObstacles', list, appearSec: appear });
  else mainSpillScene.setObstacles(list, appear);
}

function flushPanelObstacles(now) {
  if (panelObstaclesDirty) {
    panelObstaclesDirty = false;
    sendSpillObstacles(Math.max(0, PANEL_SWAP_MS - (now - lastPanelSwap.time)) / 1000);
  }
  if (obstacleRefreshAt && now >= obstacleRefreshAt) {
    obstacleRefreshAt = 0;
    sendSpillObstacles(0);
  }
}

function sendSpillPoke(e, down) {
  if (!ensureSpillGeometry()) return;
  const m = { type: 'spillPoke', x: e.clientX, y: e.clientY, down, t: nowMs() };
  if (dishMode === 'worker') dishWorker.postMessage(m);
  else mainSpillScene.poke(m.x, m.y, m.down, m.t);
}

function handleWindowMotion(p) {
  const now = nowMs();
  const wasStale = spillGeometryStale;
  if (dishMode === 'pending') return;
  ensureSpillGeometry();
  if (wasStale || now - lastMotionAt > 500) sendSpillObstacles(0);
  lastMotionAt = now;
  postToDish({ type: 'motion', dx: p.dx, dy: p.dy }, () => {
    mainWaterScene.pushMotion(p.dx, p.dy);
    mainSpillScene.pushMotion(p.dx, p.dy);
  });
}

{
  let pokeDown = false;
  const opts = { capture: true, passive: true };
  document.addEventListener(
    'pointerdown',
    (e) => {
      pokeDown = true;
      sendSpillPoke(e, true);
    },
    opts,
  );
  document.addEventListener(
    'pointermove',
    (e) => {
      if (pokeDown) sendSpillPoke(e, true);
    },
    opts,
  );
  const up = (e) => {
    pokeDown = false;
    sendSpillPoke(e, false);
    obstacleRefreshAt = nowMs() + OBSTACLE_REFRESH_AFTER_UP_MS;
  };
  document.addEventListener('pointerup', up, opts);
  document.addEventListener('pointercancel', up, opts);
}
