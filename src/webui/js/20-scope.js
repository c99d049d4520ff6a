// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The scope display replaces this piece.

let scopeIdle = false;
let scopeOnSent = false;
function updateScopeOn() {}
function drawScope() {}
function handleNativeScope(p) {
  scopeIdle = p.idle === true;
}
