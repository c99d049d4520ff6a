// The twelve macro controls: four faders on the beaker page and eight toggles on the flask page, in
// the order native code numbers them. Every change the user makes is bracketed by a host gesture;
// values from native code are only shown, never sent back.

const FX_SLIDER_IDS = [
  'slider-filter',
  'slider-attack',
  'slider-chorus',
  'slider-reverb',
  'slider-sub',
  'slider-sat',
  'slider-delay',
  'slider-width',
  'slider-detune',
  'slider-shimmer',
  'slider-formant',
  'slider-phaser',
];
const FX_NAMES = FX_SLIDER_IDS.map((id) => id.slice('slider-'.length));
const FX_LABELS = ['Filter', 'Attack', 'Chorus', 'Reverb', 'Sub Osc', 'Saturation', 'Delay', 'Stereo Width', 'Detune', 'Shimmer', 'Formant', 'Phaser'];
const FX_FADER_COUNT = 4;
const TOGGLE_ANIM_MS = 280;
const TOGGLE_PULL_PX = 15;
const FADER_END_PX = 27.5;

const fxElements = FX_SLIDER_IDS.map(byId);
const fxValues = new Array(FX_SLIDER_IDS.length).fill(0);
const toggleValues = new Array(FX_SLIDER_IDS.length).fill(0);
const toggleAnims = new Map();

function readTint(el, name) {
  const parts = el ? getComputedStyle(el).getPropertyValue(name).split(',').map(Number) : [];
  return parts.length === 3 && parts.every(Number.isFinite) ? parts : [0, 0, 0];
}
const FX_TINTS_LIGHT = fxElements.map((el) => readTint(el, '--fx-light'));
const FX_TINTS_DARK = fxElements.map((el) => readTint(el, '--fx-dark'));

let fxTint = null;
let pendingTintOrigin = null;

const isFader = (index) => index < FX_FADER_COUNT;

function computeFxTint() {
  const tints = isDarkTheme() ? FX_TINTS_DARK : FX_TINTS_LIGHT;
  let sum = 0;
  const c = [0, 0, 0];
  for (let i = 0; i < fxValues.length; i++) {
    const v = fxValues[i];
    if (!(v > 0)) continue;
    sum += v;
    for (let k = 0; k < 3; k++) c[k] += v * tints[i][k];
  }
  if (sum < 0.01) {
    fxTint = null;
  } else {
    fxTint = { r: c[0] / sum, g: c[1] / sum, b: c[2] / sum, a: Math.min(0.6, 0.4 * sum) };
  }
  // A toggle switched on sends the colour wave out from its side of the dish, once.
  if (pendingTintOrigin && fxTint) Object.assign(fxTint, pendingTintOrigin);
  pendingTintOrigin = null;
  return fxTint;
}

function tintOriginFor(el) {
  const canvas = byId('visualizer-canvas');
  if (!canvas || !el) return null;
  const cr = canvas.getBoundingClientRect();
  if (!(cr.width > 0) || !(cr.height > 0)) return null;
  const er = el.getBoundingClientRect();
  const dx = er.left + er.width / 2 - (cr.left + cr.width / 2);
  const dy = er.top + er.height / 2 - (cr.top + cr.height / 2);
  const len = Math.hypot(dx, dy);
  if (!(len > 0)) return null;
  return { ox: CANVAS_SIZE / 2 + (DISH_INNER_RADIUS_PX * dx) / len, oy: CANVAS_SIZE / 2 + (DISH_INNER_RADIUS_PX * dy) / len };
}

// Icons pour as the value rises. The liquid's surface stays level while the vessel tilts; the
// vessel's outline clips it.
const FX_ICON_CLIPS = {
  beaker: 'M8 4V18A2 2 0 0 0 10 20H14A2 2 0 0 0 16 18V4Z',
  flask: 'M10 3V9L5 19A1.5 1.5 0 0 0 6.3 21H17.7A1.5 1.5 0 0 0 19 19L14 9V3Z',
};

function prepareFxIcon(el, index) {
  const svg = el.querySelector('.fx-icon');
  const tilt = svg ? svg.querySelector('.fx-icon-tilt') : null;
  const liquid = svg ? svg.querySelector('.fx-icon-liquid') : null;
  if (!svg || !tilt || !liquid) return null;
  const kind = isFader(index) ? 'beaker' : 'flask';
  const id = 'fx-icon-clip-' + index;
  const defs = svgEl('defs');
  const clip = svgEl('clipPath', { id, clipPathUnits: 'userSpaceOnUse' });
  clip.appendChild(svgEl('path', { d: FX_ICON_CLIPS[kind] }));
  defs.appendChild(clip);
  svg.insertBefore(defs, svg.firstChild);
  const holder = svgEl('g', { 'clip-path': 'url(#' + id + ')' });
  const level = svgEl('rect', { x: -24, width: 72, height: 48, fill: 'currentColor', class: 'fx-icon-liquid' });
  holder.appendChild(level);
  liquid.replaceWith(holder);
  return { kind, tilt, level };
}

const fxIcons = fxElements.map((el, i) => (el ? prepareFxIcon(el, i) : null));

function tiltIcon(index, v) {
  const icon = fxIcons[index];
  if (!icon) return;
  let angle;
  let level;
  if (icon.kind === 'beaker') {
    const a = (-v * Math.PI) / 3;
    angle = -60 * v;
    level = 12 - 7 * Math.sin(a) - 5 * Math.cos(a);
  } else {
    angle = -127 * v;
    level = 14 + 11 * v;
  }
  icon.tilt.setAttribute('transform', 'rotate(' + round3(angle) + ' 12 12)');
  icon.level.setAttribute('y', String(round3(level)));
  icon.level.setAttribute('transform', 'rotate(' + round3(-angle) + ' 12 12)');
  icon.level.setAttribute('visibility', icon.kind === 'flask' && v >= 0.98 ? 'hidden' : 'visible');
}

function setToggleVisual(index, v) {
  const el = fxElements[index];
  const t = clamp01(v);
  toggleValues[index] = t;
  if (!el) return;
  el.style.setProperty('--fx-toggle-pull', round3(TOGGLE_PULL_PX * t) + 'px');
  el.style.setProperty('--fx-toggle-t', t.toFixed(3));
  const on = t >= 0.5;
  el.classList.toggle('on', on);
  el.setAttribute('aria-pressed', on ? 'true' : 'false');
  tiltIcon(index, t);
}

function showFxValue(index, v) {
  const el = fxElements[index];
  fxValues[index] = v;
  if (!el) return;
  el.dataset.value = String(v);
  if (isFader(index)) {
    el.style.setProperty('--slider-pos', String(v));
    el.setAttribute('aria-valuenow', String(round3(v)));
    tiltIcon(index, clamp01(v));
  } else {
    toggleAnims.delete(index);
    setToggleVisual(index, v);
  }
}

// A value the user set: clamped, shown, and sent.
function setFxControl(index, value) {
  const v = clamp01(value);
  showFxValue(index, v);
  computeFxTint();
  emitToNative('fx', { index, value: v });
}

const sendFxGesture = (index, on) => emitToNative('fxGesture', { index, on });

function faderValueAt(el, clientY) {
  const r = el.getBoundingClientRect();
  return clamp01(1 - (clientY - r.top - FADER_END_PX) / (r.height - 2 * FADER_END_PX));
}

function bindFader(el, index) {
  trackPointerDrag(el, {
    onDown: (e) => {
      sendFxGesture(index, true);
      setFxControl(index, faderValueAt(el, e.clientY));
    },
    onDrag: (e) => setFxControl(index, faderValueAt(el, e.clientY)),
    onFinish: () => sendFxGesture(index, false),
  });
}

function changeToggle(index, side) {
  const el = fxElements[index];
  const current = fxValues[index] >= 0.5 ? 1 : 0;
  if (side === current) return;
  sendFxGesture(index, true);
  if (side === 1) {
    pendingTintOrigin = tintOriginFor(el);
    spawnRippleSpan(el, 'fx-ripple');
  }
  const from = toggleValues[index];
  setFxControl(index, side);
  toggleAnims.set(index, { from, to: side, start: nowMs() });
  setToggleVisual(index, from);
  sendFxGesture(index, false);
}

function bindFxToggle(el, index) {
  bindTap(el, () => changeToggle(index, fxValues[index] >= 0.5 ? 0 : 1));
  bindSwipeToggle(el, (side) => changeToggle(index, side));
}

function stepToggleAnimations() {
  if (!toggleAnims.size) return;
  const now = nowMs();
  for (const [index, a] of toggleAnims) {
    const e = Math.min(1, (now - a.start) / TOGGLE_ANIM_MS);
    setToggleVisual(index, a.from + (a.to - a.from) * easeInOutQuad(e));
    if (e >= 1) toggleAnims.delete(index);
  }
}

function applyFxFromNative(p) {
  for (const name in p) {
    const index = FX_NAMES.indexOf(name);
    if (index < 0) continue;
    showFxValue(index, p[name]);
  }
  computeFxTint();
}

// A control starts at 0 with its label as title, then takes the pointer as a fader or a toggle.
function bindFxControl(el, index) {
  el.title = isFader(index) ? FX_LABELS[index] : FX_LABELS[index] + ' On/Off';
  el.dataset.value = '0.0';
  if (isFader(index)) {
    el.style.setProperty('--slider-pos', '0');
    tiltIcon(index, 0);
    bindFader(el, index);
  } else {
    setToggleVisual(index, 0);
    bindFxToggle(el, index);
  }
}

const FxBanks = {
  install() {
    fxElements.forEach((el, index) => {
      if (el) bindFxControl(el, index);
    });
    themeListeners.push(computeFxTint);
  },
};
FxBanks.install();
