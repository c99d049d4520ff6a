// The light: where the window sits on its screen (native "light") turns into a light angle and
// depth that move the dish's shading, the CSS light variables and the window frame's sheen.

const LIGHT_HOME_DEG = 45;
const LIGHT_LIMIT_DEG = 70;
const LIGHT_ANGLE_STEP = 0.05;
const LIGHT_DEPTH_STEP = 0.001;
const LIGHT_MIN_Y = 0.05;
const LIGHT_SMOOTH_MS = 50;
const LIGHT_HOLD_MS = 100;
const LIGHT_APPLY_MS = 1000 / 30 - 4;

const DishLighting = {
  pending: null,
  target: null,
  angle: LIGHT_HOME_DEG,
  depth: 0,
  lastStep: null,
  lastApply: -Infinity,
  firstApplied: false,
  cssVars: { '--light-sx': '1', '--light-sy': '1', '--light-angle': '135deg', '--light-t': '1', '--light-u': '1' },
  holdTimer: 0,
  held: [],
  frameStyles: new Map(),
};

let lightAngle = LIGHT_HOME_DEG;
let lightDepth = 0;
let lightDirX = Math.sin((LIGHT_HOME_DEG * Math.PI) / 180);
let lightDirY = Math.cos((LIGHT_HOME_DEG * Math.PI) / 180);
let lightSx = 1;
let lightSy = 1;
let lightToward = Math.atan2(-lightDirY, -lightDirX);
let lightTurn = 0;

const round4 = (v) => Math.round(v * 10000) / 10000;

function handleNativeLight(p) {
  DishLighting.pending = { x: p.x, y: p.y };
}

function setLightTarget(x, y, now) {
  const deg = clamp((Math.atan2(x, Math.max(y, LIGHT_MIN_Y)) * 180) / Math.PI, -LIGHT_LIMIT_DEG, LIGHT_LIMIT_DEG);
  const depth = clamp01(y);
  if (!DishLighting.firstApplied) {
    DishLighting.firstApplied = true;
    DishLighting.angle = deg;
    DishLighting.depth = depth;
    DishLighting.target = null;
    applyLight(now);
    return;
  }
  DishLighting.target = { deg, depth };
}

function stepLight(now) {
  const L = DishLighting;
  if (L.pending) {
    const p = L.pending;
    L.pending = null;
    setLightTarget(p.x, p.y, now);
  }
  if (!L.target) {
    L.lastStep = null;
    return;
  }
  const dt = L.lastStep === null ? 0 : clamp(now - L.lastStep, 0, 100);
  L.lastStep = now;
  const k = 1 - Math.exp(-dt / LIGHT_SMOOTH_MS);
  L.angle += (L.target.deg - L.angle) * k;
  L.depth += (L.target.depth - L.depth) * k;
  if (Math.abs(L.target.deg - L.angle) <= LIGHT_ANGLE_STEP && Math.abs(L.target.depth - L.depth) <= LIGHT_DEPTH_STEP) {
    L.angle = L.target.deg;
    L.depth = L.target.depth;
    L.target = null;
    applyLight(now);
  } else if (now - L.lastApply >= LIGHT_APPLY_MS) {
    applyLight(now);
  }
}

function applyLight(now) {
  const L = DishLighting;
  L.lastApply = now;
  const angle = Math.round(L.angle / LIGHT_ANGLE_STEP) * LIGHT_ANGLE_STEP;
  const depth = Math.round(L.depth / LIGHT_DEPTH_STEP) * LIGHT_DEPTH_STEP;
  const angleChanged = Math.abs(angle - lightAngle) > 1e-9;
  const depthChanged = Math.abs(depth - lightDepth) > 1e-9;
  lightDepth = depth;
  if (angleChanged) setLightAngle(angle);
  if (angleChanged || depthChanged) applyFrameLight();
}

function setLightAngle(angle) {
  lightAngle = angle;
  const rad = (angle * Math.PI) / 180;
  lightDirX = Math.sin(rad);
  lightDirY = Math.cos(rad);
  lightSx = round4(Math.SQRT2 * lightDirX);
  lightSy = round4(Math.SQRT2 * lightDirY);
  lightToward = Math.atan2(-lightDirY, -lightDirX);
  lightTurn = ((LIGHT_HOME_DEG - angle) * Math.PI) / 180;
  const t = round4(angle / LIGHT_HOME_DEG);
  writeLightVariables({
    '--light-sx': String(lightSx),
    '--light-sy': String(lightSy),
    '--light-angle': round4(180 - angle) + 'deg',
    '--light-t': String(t),
    '--light-u': String(Math.abs(t)),
  });
}

function lightRoots() {
  return Array.from(document.querySelectorAll('.light-root'));
}

// Hidden elements inside the design box carry the light too, so they appear already lit; once an
// element carries the variables it is kept up to date for good.
const lightCarriers = new Set();
function hiddenLightCarriers() {
  for (const el of document.querySelectorAll('.app-container .init-hidden')) lightCarriers.add(el);
  return lightCarriers;
}

function writeVariablesOn(el, vars) {
  for (const name in vars) {
    if (el.style.getPropertyValue(name) !== vars[name]) el.style.setProperty(name, vars[name]);
  }
}

function writeLightVariables(vars) {
  const L = DishLighting;
  let changed = false;
  for (const name in vars) {
    if (L.cssVars[name] !== vars[name]) changed = true;
  }
  if (!changed) return;
  L.cssVars = Object.assign({}, vars);
  const roots = lightRoots();
  for (const el of roots) {
    writeVariablesOn(el, vars);
    if (!el.closest('.init-hidden')) {
      el.setAttribute('data-light-hold', '');
      L.held.push(el);
    }
  }
  for (const el of hiddenLightCarriers()) writeVariablesOn(el, vars);
  clearTimeout(L.holdTimer);
  L.holdTimer = setTimeout(releaseLightHolds, LIGHT_HOLD_MS);
}

function releaseLightHolds() {
  const L = DishLighting;
  for (const el of L.held) el.removeAttribute('data-light-hold');
  L.held = [];
  for (const el of hiddenLightCarriers()) writeVariablesOn(el, L.cssVars);
}

function setFrameStyle(el, prop, value) {
  let styles = DishLighting.frameStyles.get(el);
  if (!styles) {
    styles = {};
    DishLighting.frameStyles.set(el, styles);
  }
  if (styles[prop] === value) return;
  styles[prop] = value;
  el.style.setProperty(prop, value);
}

function applyFrameLight() {
  const a = lightAngle / LIGHT_HOME_DEG;
  const w = window.innerWidth - 2;
  const h = window.innerHeight - 2;
  for (const el of document.querySelectorAll('.light-sweep')) setFrameStyle(el, 'transform', 'rotate(' + round4(-lightAngle) + 'deg)');
  for (const el of document.querySelectorAll('.light-shade')) setFrameStyle(el, 'opacity', String(round4(lightDepth)));
  const sx = round4(-0.32 * w * a);
  const sy = round4(0.06 * h * Math.abs(a));
  for (const el of document.querySelectorAll('.frame-sheen, .frame-grain')) {
    setFrameStyle(el, 'transform', 'translate(' + sx + 'px, ' + sy + 'px)');
  }
  for (const el of document.querySelectorAll('.frame-grain-tile')) {
    setFrameStyle(el, 'transform', 'translate(' + -sx + 'px, ' + -sy + 'px)');
  }
  for (const el of document.querySelectorAll('.frame-sink')) {
    setFrameStyle(el, 'transform', 'translateX(' + round4(0.42 * w * a) + 'px)');
  }
}

// Elements that are hidden or shown inside the design box pick up the current light variables.
const lightClassObserver = new MutationObserver((records) => {
  const vars = DishLighting.cssVars;
  for (const r of records) {
    if (r.target instanceof HTMLElement || r.target instanceof SVGElement) {
      lightCarriers.add(r.target);
      writeVariablesOn(r.target, vars);
    }
  }
});
{
  const box = document.querySelector('.app-container');
  if (box) lightClassObserver.observe(box, { subtree: true, attributes: true, attributeFilter: ['class'] });
}
