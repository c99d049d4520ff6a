// The main frame loop: the page's per-frame steps run on every animation frame, the dish is painted
// on about 60 of them per second whatever the display's rate, and new cells turn into ripples.

const FRAME_MS = 1000 / 60;
const REROLL_BIRTH_MS = 2000;
const DROP_SPLASH_MS = 600;
const RECALL_QUIET_MS = 1500;
const QUIET_ARRIVALS_KEPT = 3;
const SCOPE_IDLE_WAVE = new Array(SCOPE_WAVE_POINTS).fill(0);
const SCOPE_IDLE_BARS = new Array(SCOPE_BAR_COUNT).fill(0);

let frameInterval = FRAME_MS;
let frameCounter = 0;
let lastFrameTs = null;
let lastPaintTs = null;
let shakeValue = 0;
let noteHeld = false;
let latestCells = null;
const knownCellIds = new Set();
const quietArrivals = [];
let quietArrivalCount = 0;
// Windows opened by the lever, a pipette drop and a preset recall, in nowMs() time; 0 when shut.
let rerollBirthUntil = 0;
let dropSplashUntil = 0;
let recallQuietUntil = 0;

function handleNativeState(p) {
  noteHeld = p.note >= 0;
  showNativeNote(p.note);
}

const cellUnits = (v) => CANVAS_SIZE / 2 + (CANVAS_SIZE / 2) * DISH_COORD_SCALE * v;

function cellRgb(rec) {
  const pal = drawnPalette();
  const hex = (pal[rec[4] | 0] || pal[0])[rec[5] | 0] || pal[0][0];
  return [parseInt(hex.slice(1, 3), 16), parseInt(hex.slice(3, 5), 16), parseInt(hex.slice(5, 7), 16)];
}

function birthRipple(rec, colored) {
  const r = { kind: null, x: cellUnits(rec[1]), y: cellUnits(rec[2]), radius: cellRadiusPx(rec[3]), life: 1, fadePerSec: 0.85, pxPerSec: 70, gain: 1, glints: 0, clipDish: false };
  if (colored) r.rgb = cellRgb(rec);
  addRipple(r);
}

function discoveryRipple(x, y, rgb) {
  const r = { kind: 'discovery', x: cellUnits(x), y: cellUnits(y), radius: 0, life: 1, fadePerSec: 0.7, pxPerSec: 60, gain: 2.4, glints: 8, phase: Math.random() * Math.PI * 2, clipDish: true };
  if (rgb) r.rgb = rgb;
  addRipple(r);
}

function cellEventRipple(rec) {
  addRipple(
    { kind: 'cell-event', x: cellUnits(rec[1]), y: cellUnits(rec[2]), radius: cellRadiusPx(rec[3]), life: 1, fadePerSec: 1.5, pxPerSec: 40, gain: 1.5, glints: 0, glow: true, clipDish: true, rgb: cellRgb(rec) },
    4,
  );
}

function jackpotRipple(rec) {
  const x = cellUnits(rec[1]);
  const y = cellUnits(rec[2]);
  const rgb = cellRgb(rec);
  const phase = Math.random() * Math.PI * 2;
  addRipple({ kind: 'jackpot', x, y, radius: cellRadiusPx(rec[3]), life: 1, fadePerSec: 0.8, pxPerSec: 70, gain: 2.6, glints: 12, phase, clipDish: true, rgb });
  addRipple({ kind: 'jackpot', x, y, radius: cellRadiusPx(rec[3]), life: 1, fadePerSec: 1.1, pxPerSec: 40, gain: 2, glints: 12, phase: phase + Math.PI / 12, clipDish: true, rgb });
}

function splashRipple(rec) {
  const x = cellUnits(rec[1]);
  const y = cellUnits(rec[2]);
  const rgb = cellRgb(rec);
  addRipple({ kind: 'splash', x, y, radius: cellRadiusPx(rec[3]), life: 1, fadePerSec: 1.5, pxPerSec: 55, gain: 2.2, glints: 6, ringless: true, phase: Math.random() * Math.PI * 2, clipDish: true, rgb });
  addRipple({ kind: 'splash-ring', x, y, radius: cellRadiusPx(rec[3]), life: 1, fadePerSec: 0.9, pxPerSec: 60, gain: 1.8, glints: 0, clipDish: true, rgb });
}

function rippleQuietArrivals(hadKnown, now) {
  if (!hadKnown || quietArrivalCount < 1 || quietArrivalCount > QUIET_ARRIVALS_KEPT) return;
  if (recallQuietUntil && now < recallQuietUntil) return;
  for (const rec of quietArrivals) {
    cellEventRipple(rec);
    waterPoke(cellUnits(rec[1]), cellUnits(rec[2]));
  }
}

function detectNewCells(now) {
  const cells = latestCells;
  quietArrivals.length = 0;
  quietArrivalCount = 0;
  if (!cells) return;
  const hadKnown = knownCellIds.size > 0;
  const seen = new Set();
  for (let i = 0; i + CELL_STRIDE <= cells.length; i += CELL_STRIDE) {
    const id = cells[i];
    seen.add(id);
    if (knownCellIds.has(id)) continue;
    knownCellIds.add(id);
    const rec = cells.slice(i, i + CELL_STRIDE);
    if (rec[12] > 0.5) {
      const inReroll = rerollBirthUntil && now < rerollBirthUntil;
      const splashPending = dropSplashUntil && now < dropSplashUntil;
      birthRipple(rec, inReroll && !splashPending);
      if (splashPending) {
        splashRipple(rec);
        dropSplashUntil = 0;
      } else if (inReroll && rec[6] >= 0) {
        jackpotRipple(rec);
      }
    } else {
      if (quietArrivals.length < QUIET_ARRIVALS_KEPT) quietArrivals.push(rec);
      quietArrivalCount++;
    }
  }
  for (const id of knownCellIds) if (!seen.has(id)) knownCellIds.delete(id);
  rippleQuietArrivals(hadKnown, now);
}

function tickUi(ts) {
  updateScopeOn();
  if (scopeIdle && scopeOnSent) drawScope(SCOPE_IDLE_WAVE, SCOPE_IDLE_BARS);
  stepLight(ts);
  flushPanelObstacles(nowMs());
  stepThemeAnimation(ts);
  stepToggleAnimations(ts);
  stepDiceRoll(ts);
}

// One painted frame: clear, advance the shake, bring the scene styles up to date, look for new cells,
// then (when the dish lives here) paint the dish and the spill.
function beginDishFrame(ts) {
  if (dishMode === 'main') {
    visualizerCtx.setTransform(1, 0, 0, 1, 0, 0);
    visualizerCtx.clearRect(0, 0, visualizerCanvas.width, visualizerCanvas.height);
  }
  const dt = lastPaintTs === null ? 0 : Math.min(0.1, Math.max(0, (ts - lastPaintTs) / 1000));
  lastPaintTs = ts;
  shakeValue = noteHeld ? Math.min(1, shakeValue + 15 * dt) : Math.max(0, shakeValue - 3 * dt);
  syncSceneStyles(false);
  detectNewCells(nowMs());
  if (dishMode === 'main') {
    visualizerCtx.setTransform(CANVAS_DPR, 0, 0, CANVAS_DPR, 0, 0);
    paintDish(mainFxScene, mainCellScene, mainWaterScene, 150, ts / 1000, dt);
    if (spillGeometry) mainSpillScene.paint(dt, mainWaterScene.rimPeak(), mainFxScene.overlayColor());
  }
  return dt;
}

function mainLoop(ts) {
  requestAnimationFrame(mainLoop);
  tickUi(ts);
  if (lastFrameTs !== null) {
    const iv = ts - lastFrameTs;
    if (iv > 0 && iv < 100) frameInterval += 0.1 * (iv - frameInterval);
  }
  lastFrameTs = ts;
  const k = Math.max(1, Math.floor(FRAME_MS / frameInterval + 0.05));
  frameCounter++;
  if (frameCounter % k !== 0) return;
  beginDishFrame(ts);
}
