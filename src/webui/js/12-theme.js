// The light/dark slider and the theme colours. The thumb and its icon move over 280 ms; the colours
// change once, when the thumb arrives, and are written as CSS variables the style sheet builds on.

const THEME_ANIM_MS = 280;
const THEME_PULL_PX = 15;
const THEME_SNAP_EPS = 0.04;

// Light and dark value of every mixed colour: r, g, b and alpha.
const THEME_COLORS = {
  bg: [[205, 213, 229, 1], [45, 52, 65, 1]],
  slight: [[244, 247, 252, 1], [79, 92, 117, 1]],
  sdark: [[128, 142, 173, 1], [13, 19, 29, 1]],
  dishInnerLight: [[244, 247, 252, 1], [79, 92, 117, 0.02]],
  fg: [[54, 65, 80, 1], [188, 195, 213, 1]],
  pressLight: [[255, 255, 255, 0.64], [84, 100, 130, 0.52]],
  pressDark: [[128, 142, 173, 0.55], [4, 7, 12, 0.6]],
  buttonActiveHalo: [[236, 136, 65, 0], [236, 136, 65, 0.22]],
  scopeGlassGlare: [[255, 255, 255, 0.2], [255, 255, 255, 0]],
  scopeGlassGloss: [[255, 255, 255, 0.06], [255, 255, 255, 0]],
};

const themeListeners = [];
let themeSliderValue = 1;
let themeTarget = 1;
let appliedTheme = 1;
let appliedDarkness = 0;
let themeAnim = null;

const easeInOutQuad = (x) => (x < 0.5 ? 2 * x * x : 1 - Math.pow(-2 * x + 2, 2) / 2);
const themeCurve = (v) => Math.sqrt(Math.max(0, v));
const round3 = (v) => Math.round(v * 1000) / 1000;

function isDarkTheme() {
  return appliedDarkness >= 0.5;
}

function mixColor(pair, d) {
  const [a, b] = pair;
  return [0, 1, 2].map((i) => Math.round(a[i] + (b[i] - a[i]) * d)).concat([a[3] + (b[3] - a[3]) * d]);
}

const rgbaText = (c) => 'rgba(' + c[0] + ', ' + c[1] + ', ' + c[2] + ', ' + round3(c[3]) + ')';
const rgbText = (c) => 'rgb(' + c[0] + ', ' + c[1] + ', ' + c[2] + ')';
const distance2 = (a, b) => (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2;

function applyThemeColors(v) {
  const d = 1 - clamp01(themeCurve(v));
  appliedDarkness = d;
  document.body.classList.toggle('is-theme-dark', d >= 0.5);
  const C = THEME_COLORS;
  const bg = mixColor(C.bg, d);
  const sdark = mixColor(C.sdark, d);
  const half = sdark.slice(0, 3).map((c) => Math.round(c / 2));
  const vars = {
    '--theme-t': String(Math.round(d * 10000) / 10000),
    '--bg-color': rgbText(bg),
    '--shadow-light': rgbText(mixColor(C.slight, d)),
    '--shadow-dark': rgbText(sdark),
    '--shade-ink-22': rgbaText(half.concat([0.22])),
    '--shade-ink-60': rgbaText(half.concat([0.6])),
    '--dish-inner-light': rgbaText(mixColor(C.dishInnerLight, d)),
    '--press-light': rgbaText(mixColor(C.pressLight, d)),
    '--press-dark': rgbaText(mixColor(C.pressDark, d)),
    '--button-active-halo': rgbaText(mixColor(C.buttonActiveHalo, d)),
    '--scope-glass-glare': rgbaText(mixColor(C.scopeGlassGlare, d)),
    '--scope-glass-gloss': rgbaText(mixColor(C.scopeGlassGloss, d)),
  };
  // The text colour leans to whichever end contrasts more with the mixed background.
  const fgLight = C.fg[0];
  const fgDark = C.fg[1];
  const h = 1 / (1 + Math.exp(-0.02 * (distance2(fgDark, bg) - distance2(fgLight, bg))));
  const text = rgbText([0, 1, 2].map((i) => Math.round(fgLight[i] + (fgDark[i] - fgLight[i]) * h)));
  vars['--chart-icon-color'] = text;
  vars['--chart-text-color'] = text;
  vars['--app-text'] = text;
  const root = document.documentElement.style;
  for (const name in vars) root.setProperty(name, vars[name]);
  for (const fn of themeListeners) fn();
}

const themeSlider = byId('btn-theme');
const themeThumb = themeSlider ? themeSlider.querySelector('.theme-slider-thumb') : null;
const themeSun = themeSlider ? themeSlider.querySelector('.theme-sun') : null;
const themeMoon = themeSlider ? themeSlider.querySelector('.theme-moon') : null;
const themeRays = themeSlider
  ? Array.from(themeSlider.querySelectorAll('.theme-sun-rays line')).map((line) => ({
      line,
      x1: +line.getAttribute('x1'),
      y1: +line.getAttribute('y1'),
      x2: +line.getAttribute('x2'),
      y2: +line.getAttribute('y2'),
    }))
  : [];

function animateThemeIcon(v) {
  const n = clamp01((v - 0.2) / 0.6);
  if (themeSun) {
    themeSun.setAttribute('opacity', String(round3(n)));
    themeSun.setAttribute('transform', 'rotate(' + round3(90 * (1 - v)) + ' 12 12) translate(12 12) scale(' + round3(0.5 + 0.5 * v) + ') translate(-12 -12)');
  }
  if (themeMoon) {
    themeMoon.setAttribute('opacity', String(round3(1 - n)));
    themeMoon.setAttribute('transform', 'rotate(' + round3(-90 * v) + ' 12 12) translate(12 12) scale(' + round3(1 - 0.5 * v) + ') translate(-12 -12)');
  }
  const k = clamp01((v - 0.2) / 0.8);
  for (const r of themeRays) {
    r.line.setAttribute('x2', String(round3(r.x1 + (r.x2 - r.x1) * k)));
    r.line.setAttribute('y2', String(round3(r.y1 + (r.y2 - r.y1) * k)));
  }
}

function setThemeSliderVisual(v) {
  themeSliderValue = v;
  if (themeSlider) {
    themeSlider.style.setProperty('--theme-pull', round3(THEME_PULL_PX * v) + 'px');
    themeSlider.style.setProperty('--theme-thumb-t', String(round3(v)));
  }
  if (themeThumb) themeThumb.setAttribute('aria-pressed', v >= 0.5 ? 'true' : 'false');
  animateThemeIcon(v);
}

function snapThemeColors() {
  const v = themeSliderValue;
  for (const side of [0, 1]) {
    if (Math.abs(v - side) <= THEME_SNAP_EPS && appliedTheme !== side) {
      appliedTheme = side;
      applyThemeColors(side);
    }
  }
}

function startThemeAnimation(side) {
  document.body.classList.add('is-theme-dragging');
  themeTarget = side;
  themeAnim = { from: themeSliderValue, target: side, start: nowMs() };
  emitToNative('theme', { value: side });
}

function stepThemeAnimation() {
  if (!themeAnim) {
    if (document.body.classList.contains('is-theme-dragging')) document.body.classList.remove('is-theme-dragging');
    return;
  }
  const e = Math.min(1, (nowMs() - themeAnim.start) / THEME_ANIM_MS);
  const a = themeAnim;
  setThemeSliderVisual(a.from + (a.target - a.from) * easeInOutQuad(e));
  if (e >= 1) {
    themeAnim = null;
    setThemeSliderVisual(a.target);
    snapThemeColors();
  }
}

// From native code and at start-up: everything at once, nothing sent. The slider's side follows the
// value too, so that the next tap goes to the other side of what is shown.
function setTheme(v) {
  document.body.classList.add('is-theme-dragging');
  themeAnim = null;
  themeTarget = v >= 0.5 ? 1 : 0;
  setThemeSliderVisual(v);
  applyThemeColors(v);
  appliedTheme = v;
}

const ThemeControl = {
  install() {
    if (!themeSlider) return;
    bindTap(themeSlider, () => startThemeAnimation(1 - themeTarget));
    bindSwipeToggle(themeSlider, (side) => {
      if (side !== themeTarget) startThemeAnimation(side);
    });
  },
};
ThemeControl.install();
setTheme(1);
