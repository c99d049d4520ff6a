// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The chart replaces this piece.

function handleNativeStats() {}
