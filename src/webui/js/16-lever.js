// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The reroll lever and its dice replace this piece.

function stepDiceRoll() {}
