// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The theme control replaces this piece.

const themeListeners = [];
let appliedTheme = 1;
function isDarkTheme() {
  return 1 - Math.sqrt(Math.max(0, appliedTheme)) >= 0.5;
}
// Just enough colour for the dish to be seen in both themes until the theme control lands.
const PLACEHOLDER_THEME = {
  '--bg-color': [[205, 213, 229], [45, 52, 65]],
  '--shadow-light': [[244, 247, 252], [79, 92, 117]],
  '--shadow-dark': [[128, 142, 173], [13, 19, 29]],
  '--app-text': [[54, 65, 80], [188, 195, 213]],
};
function setTheme(v) {
  appliedTheme = v;
  const d = 1 - clamp01(Math.sqrt(Math.max(0, v)));
  for (const name in PLACEHOLDER_THEME) {
    const [a, b] = PLACEHOLDER_THEME[name];
    document.documentElement.style.setProperty(name, 'rgb(' + a.map((x, i) => Math.round(x + (b[i] - x) * d)).join(', ') + ')');
  }
  document.body.classList.toggle('is-theme-dark', isDarkTheme());
  for (const fn of themeListeners) fn();
}
function stepThemeAnimation() {}
