// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The pipette replaces this piece.

let pipetteDrag = null;
let previewHeld = false;
function cancelPipetteDrag() {
  pipetteDrag = null;
}
function endSpeciesPreviewSilently() {
  previewHeld = false;
}
function handlePipetteList() {}
