// Stirring: dragging on the dish stirs the cells (native "stir") and the water (the water scene).
// In the culture view a press on the dish starts a preset save drag instead.

let stirPointerId = null;
let stirCaptureEl = null;
let lastStirPoint = null;

function dishPointAt(el, e) {
  const r = el.getBoundingClientRect();
  return { x: ((e.clientX - r.left) / r.width) * 2 - 1, y: ((e.clientY - r.top) / r.height) * 2 - 1 };
}

function endStirring() {
  if (stirPointerId === null) return;
  const id = stirPointerId;
  const el = stirCaptureEl;
  stirPointerId = null;
  stirCaptureEl = null;
  lastStirPoint = null;
  try {
    if (el && el.hasPointerCapture && el.hasPointerCapture(id)) el.releasePointerCapture(id);
  } catch (err) {
    // Already released by the browser.
  }
  waterStirUp();
  emitToNative('stirring', { on: false });
}

const DishStirring = {
  install() {
    const dish = byId('petri-dish');
    if (!dish) return;
    dish.addEventListener(
      'pointerdown',
      (e) => {
        if (cultureOpen || stirPointerId !== null) return;
        stirPointerId = e.pointerId;
        stirCaptureEl = dish;
        try {
          dish.setPointerCapture(e.pointerId);
        } catch (err) {
          // Synthetic pointers cannot be captured; the dish still sees their moves while over it.
        }
        lastStirPoint = dishPointAt(dish, e);
        waterStirDown(e.clientX, e.clientY);
        emitToNative('stirring', { on: true });
      },
      { capture: true },
    );
    dish.addEventListener('pointermove', (e) => {
      if (e.pointerId !== stirPointerId || cultureOpen) return;
      const p = dishPointAt(dish, e);
      emitToNative('stir', { x: p.x, y: p.y, dx: p.x - lastStirPoint.x, dy: p.y - lastStirPoint.y });
      lastStirPoint = p;
      waterStirMove(e.clientX, e.clientY);
    });
    const end = (e) => {
      if (e.pointerId === stirPointerId) endStirring();
    };
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    dish.addEventListener('pointerleave', end);
  },
};
DishStirring.install();
