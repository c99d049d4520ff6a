// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The keyboard replaces this piece.

let heldKey = null;
let litKey = null;
function releaseKeyboardSilently() {
  heldKey = null;
  litKey = null;
}
function showNativeNote(note) {
  return note;
}
