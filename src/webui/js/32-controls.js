// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The faders and toggles replace this piece.

let fxTint = null;
function applyFxFromNative() {}
function stepToggleAnimations() {}
