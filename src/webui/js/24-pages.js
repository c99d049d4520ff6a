// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// Pages and navigation replace this piece.

let currentPage = 'scope';
let homeShown = false;
function showInitialPage() {
  homeShown = true;
}
function handleNativeUi(p) {
  setTheme(clamp(p.theme, 0, 1));
}
