// PLACEHOLDER until the controls land: only what the page shell calls, doing nothing visible.
// The modes replace this piece.

let mainMode = 'home';
let pipetteOpen = false;
let chartOpen = false;
let cultureOpen = false;
