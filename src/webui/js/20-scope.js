// The scope page: a wave trace and 32 spectrum bars from native "scope", drawn at most every 24 ms.
// While the instrument is silent the trace keeps a slow wobble so the screen looks alive.

const SCOPE_MIN_INTERVAL_MS = 24;
const SCOPE_LINE_COLOR = 'rgb(56, 242, 175)';
const SCOPE_GLOW_COLOR = 'rgba(47, 230, 184, 0.85)';
const SCOPE_TICK_COLOR = 'rgba(47, 230, 184, 0.22)';
const SCOPE_MARKER_COLOR = 'rgba(56, 242, 175, 0.55)';
const SCOPE_W = 252;
const SCOPE_H = 220;
const SCOPE_BARS_H = 194;

const ScopeDisplay = {
  wave: byId('scope-wave'),
  spectrum: byId('scope-spectrum'),
  grid: null,
  lastDraw: null,
};

let idleWobble = 1;
let scopeIdle = false;
let scopeOnSent = false;

function clearScopeCanvases() {
  for (const c of [ScopeDisplay.wave, ScopeDisplay.spectrum]) {
    if (c) c.getContext('2d').clearRect(0, 0, c.width, c.height);
  }
}

function updateScopeOn() {
  const on = homeShown && currentPage === 'scope' && mainMode === 'home';
  if (on === scopeOnSent) return;
  scopeOnSent = on;
  scopeIdle = false;
  emitToNative('scopeOn', { on });
  if (!on) {
    clearScopeCanvases();
    ScopeDisplay.lastDraw = null;
  }
}

function handleNativeScope(p) {
  scopeIdle = p.idle === true;
  if (!scopeIdle) drawScope(p.wave, p.bars);
}

// The grid is drawn once into a canvas of its own and copied under every trace.
function scopeGrid() {
  if (ScopeDisplay.grid) return ScopeDisplay.grid;
  const c = document.createElement('canvas');
  c.width = SCOPE_W;
  c.height = SCOPE_H;
  const g = c.getContext('2d');
  g.strokeStyle = SCOPE_TICK_COLOR;
  g.lineWidth = 1;
  g.beginPath();
  g.moveTo(20, 110.5);
  g.lineTo(232, 110.5);
  for (let x = 20; x <= 232; x += 7) {
    const len = (x - 20) % 28 === 0 ? 5 : 2.5;
    g.moveTo(x + 0.5, 110 - len);
    g.lineTo(x + 0.5, 110 + len);
  }
  g.moveTo(126.5, 26);
  g.lineTo(126.5, 194);
  for (let y = 26; y <= 194; y += 7) {
    const len = (y - 26) % 28 === 0 ? 5 : 2.5;
    g.moveTo(126 - len, y + 0.5);
    g.lineTo(126 + len, y + 0.5);
  }
  g.stroke();
  g.fillStyle = SCOPE_MARKER_COLOR;
  g.beginPath();
  g.moveTo(10, 106.5);
  g.lineTo(16, 110);
  g.lineTo(10, 113.5);
  g.closePath();
  g.fill();
  ScopeDisplay.grid = c;
  return c;
}

function strokeTwice(g, path) {
  g.lineJoin = 'round';
  g.lineCap = 'round';
  g.lineWidth = 3;
  g.strokeStyle = SCOPE_LINE_COLOR;
  g.shadowColor = SCOPE_GLOW_COLOR;
  g.shadowBlur = 8;
  path();
  g.stroke();
  g.lineWidth = 1.3;
  g.strokeStyle = '#ffffff';
  g.shadowColor = 'rgba(255, 255, 255, 0.9)';
  g.shadowBlur = 2.5;
  path();
  g.stroke();
  g.shadowBlur = 0;
  g.shadowColor = 'transparent';
}

function drawScopeWave(wave, l) {
  const c = ScopeDisplay.wave;
  if (!c) return;
  const g = c.getContext('2d');
  g.setTransform(c.width / SCOPE_W, 0, 0, c.width / SCOPE_W, 0, 0);
  g.clearRect(0, 0, SCOPE_W, SCOPE_H);
  g.drawImage(scopeGrid(), 0, 0);
  const n = wave.length;
  strokeTwice(g, () => {
    g.beginPath();
    for (let i = 0; i < n; i++) {
      const u = i / (n - 1);
      const wob = 0.7 * Math.sin(11 * u + 0.0014 * l) + 0.3 * Math.cos(5 * u - 0.0009 * l);
      const x = 20 + (212 * i) / (n - 1);
      const y = 110 - 84 * wave[i] - wob * 0.65 * idleWobble;
      if (i === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
  });
}

function drawScopeBars(bars, l) {
  const c = ScopeDisplay.spectrum;
  if (!c) return;
  const g = c.getContext('2d');
  g.setTransform(c.width / SCOPE_W, 0, 0, c.width / SCOPE_W, 0, 0);
  g.clearRect(0, 0, SCOPE_W, SCOPE_H);
  g.save();
  g.beginPath();
  g.rect(0, 0, SCOPE_W, SCOPE_BARS_H);
  g.clip();
  const rects = [];
  for (let k = 0; k < 32; k++) {
    const h = Math.max(3, 168 * Math.min(1, bars[k] || 0));
    const o = 2 * Math.max(0, 0.65 * Math.sin(1.13 * k + 0.0016 * l) + 0.35 * Math.cos(0.47 * k - 0.0011 * l));
    const r = clamp01((h - 3) / 3);
    rects.push([20 + 6.625 * k + 1.8125, SCOPE_BARS_H - h - o, h + o * r]);
  }
  g.fillStyle = SCOPE_LINE_COLOR;
  g.shadowColor = SCOPE_GLOW_COLOR;
  g.shadowBlur = 8;
  for (const [x, top, h] of rects) g.fillRect(x, top, 3, h);
  g.fillStyle = '#ffffff';
  g.shadowColor = 'rgba(255, 255, 255, 0.9)';
  g.shadowBlur = 2.5;
  for (const [x, top, h] of rects) g.fillRect(x + 0.85, top, 1.3, h);
  g.restore();
}

function drawScope(wave, bars) {
  if (!Array.isArray(wave) || wave.length < 2 || !Array.isArray(bars)) return;
  const now = nowMs();
  const last = ScopeDisplay.lastDraw;
  if (last !== null && now - last < SCOPE_MIN_INTERVAL_MS) return;
  let peak = 0;
  for (const w of wave) peak = Math.max(peak, Math.abs(w));
  const a = clamp01(1 - (84 * peak) / 6);
  if (last === null) {
    idleWobble = a;
  } else {
    const dt = Math.min(0.1, (now - last) / 1000);
    const k = a > idleWobble ? Math.min(1, dt * 4) : Math.min(1, dt * 12);
    idleWobble += (a - idleWobble) * k;
  }
  ScopeDisplay.lastDraw = now;
  const l = now * 20;
  drawScopeWave(wave, l);
  drawScopeBars(bars, l);
}
