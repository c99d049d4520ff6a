// (being written) dish scenes
function createDishFxScene(env) {
  return { background() {}, glows() {}, ripples() {}, addRipple() {}, overlayA: () => 0, overlayColor: () => null, themeChanged() {}, lightChanged() {} };
}
function createCellScene(env) {
  return { setCells() {}, advance() {}, floorShadows() {}, halos() {}, setVoices() {}, links() {}, cells() {}, sweep() {}, prebake() {}, themeChanged() {}, lightChanged() {}, kit: {} };
}
function paintDish(fx, cell, water, radius, t, dt) {
  return water.paint(dt);
}
function createWaterScene(env) {
  return { pushMotion() {}, paint: () => ({ active: false, sloshActive: false, slope: [0, 0] }), stirDown() {}, stirMove() {}, stirUp() {}, poke() {}, setOverlayA() {}, isActive: () => false, rimPeak: () => [0, 0, 0], themeChanged() {}, lightChanged() {} };
}
function createSpillScene(env) {
  return { setGeometry() {}, setObstacles() {}, pushMotion() {}, paint() {}, poke() {}, count: () => 0 };
}
