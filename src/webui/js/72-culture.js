// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The culture view replaces this piece.

let presetDrag = null;
function cancelPresetDrag() {
  presetDrag = null;
}
function stopPresetPreview() {}
function handlePresets() {}
