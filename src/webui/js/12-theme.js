// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The theme control replaces this piece.

const themeListeners = [];
let appliedTheme = 1;
function isDarkTheme() {
  return 1 - Math.sqrt(Math.max(0, appliedTheme)) >= 0.5;
}
function setTheme(v) {
  appliedTheme = v;
  document.body.classList.toggle('is-theme-dark', isDarkTheme());
  for (const fn of themeListeners) fn();
}
function stepThemeAnimation() {}
