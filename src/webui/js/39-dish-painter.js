// One frame of the dish, in the order the layers stack: the cells glide on, the tint and its inner
// shadow, floor shadows, halos, ripple glows, bridges, the cells, then the water's light over them and
// the ripples on top. Returns what the water scene reports (active, sloshing, slope).
function paintDish(fxScene, cellScene, waterScene, radiusPx, timeSec, dtSec) {
  cellScene.advance(timeSec);
  fxScene.background(dtSec);
  cellScene.floorShadows(radiusPx);
  cellScene.halos(radiusPx, timeSec, dtSec);
  fxScene.glows();
  cellScene.links(radiusPx);
  cellScene.cells(radiusPx, timeSec, dtSec);
  cellScene.sweep();
  waterScene.setOverlayA(fxScene.overlayA());
  const water = waterScene.paint(dtSec);
  fxScene.ripples(dtSec);
  return water;
}
