// Panel swaps and the pointer-gesture utilities every control is built from.

let pendingSwap = null;
// The last swap's start and incoming elements: the spill treats those obstacles as still appearing.
const lastPanelSwap = { time: -Infinity, incoming: [] };
// Set by every swap; the frame loop then re-sends the spill obstacles.
let panelObstaclesDirty = false;

function finishSwap(swap) {
  if (swap.isValid && !swap.isValid()) return;
  for (const el of swap.show) el.classList.remove('init-hidden');
  if (swap.after) swap.after();
}

function swapPanels(hide, show, isValid, after, moreIncoming) {
  const hideList = (hide || []).filter(Boolean);
  const showList = (show || []).filter(Boolean);
  if (pendingSwap) {
    const waiting = pendingSwap;
    pendingSwap = null;
    clearTimeout(waiting.timer);
    finishSwap(waiting);
  }
  for (const el of hideList) el.classList.add('init-hidden');
  lastPanelSwap.time = nowMs();
  lastPanelSwap.incoming = showList.concat((moreIncoming || []).filter(Boolean));
  panelObstaclesDirty = true;
  const swap = { show: showList, isValid: isValid || null, after: after || null, timer: 0 };
  swap.timer = setTimeout(() => {
    if (pendingSwap === swap) pendingSwap = null;
    finishSwap(swap);
  }, PANEL_SWAP_MS);
  pendingSwap = swap;
}

function bindTap(el, handler) {
  const run = (e) => {
    if (el.tapBlockedUntil && el.tapBlockedUntil > nowMs()) return;
    handler(e);
  };
  el.addEventListener('click', run);
  el.addEventListener(
    'touchstart',
    (e) => {
      e.preventDefault();
      run(e);
    },
    { passive: false },
  );
}

function bindPressFeedback(el) {
  let pressedAt = 0;
  let timer = 0;
  const flashReleased = () => {
    el.classList.remove('pressed');
    el.classList.add('released');
    requestAnimationFrame(() => requestAnimationFrame(() => el.classList.remove('released')));
  };
  el.addEventListener('pointerdown', () => {
    clearTimeout(timer);
    timer = 0;
    el.classList.add('pressed');
    pressedAt = nowMs();
  });
  const up = () => {
    if (!el.classList.contains('pressed') || timer) return;
    const rest = MIN_NOTE_MS - (nowMs() - pressedAt);
    if (rest > 0) {
      timer = setTimeout(() => {
        timer = 0;
        flashReleased();
      }, rest);
    } else {
      flashReleased();
    }
  };
  el.addEventListener('pointerup', up);
  el.addEventListener('pointerleave', up);
  el.addEventListener('pointercancel', up);
}

// Every drag tracker, so that the global release can end them all.
const dragTrackers = [];

function trackPointerDrag(el, opts) {
  const threshold = opts.dragThreshold || 0;
  const state = { pointerId: null, startX: 0, startY: 0, dragging: false, lastDragged: false, endedAt: -Infinity };
  const onMove = (e) => {
    if (e.pointerId !== state.pointerId) return;
    if (!state.dragging) {
      if (Math.abs(e.clientX - state.startX) > threshold || Math.abs(e.clientY - state.startY) > threshold) {
        state.dragging = true;
      } else {
        return;
      }
    }
    if (opts.onDrag) opts.onDrag(e, state);
  };
  const finish = (e, committed) => {
    if (state.pointerId === null) return;
    const id = state.pointerId;
    state.pointerId = null;
    try {
      if (el.hasPointerCapture && el.hasPointerCapture(id)) el.releasePointerCapture(id);
    } catch (err) {
      // The pointer may already be gone; there is nothing left to release.
    }
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', onCancel);
    state.endedAt = nowMs();
    const dragged = state.dragging;
    state.dragging = false;
    state.lastDragged = dragged;
    if (opts.onFinish) opts.onFinish({ committed, dragged }, e);
  };
  const onUp = (e) => {
    if (e.pointerId === state.pointerId) finish(e, true);
  };
  const onCancel = (e) => {
    if (e.pointerId === state.pointerId) finish(e, false);
  };
  el.addEventListener('pointerdown', (e) => {
    if (state.pointerId !== null) return;
    e.preventDefault();
    state.pointerId = e.pointerId;
    state.startX = e.clientX;
    state.startY = e.clientY;
    state.dragging = threshold === 0;
    if (opts.onDown) opts.onDown(e, state);
    try {
      el.setPointerCapture(e.pointerId);
    } catch (err) {
      // Synthetic pointers cannot be captured; the window listeners still follow them.
    }
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
  });
  if (opts.onTap) {
    (opts.tapTarget || el).addEventListener('click', (e) => {
      // A click right after a drag is the one the drag's own release produced.
      if (state.lastDragged && nowMs() - state.endedAt < TAP_AFTER_DRAG_MS) return;
      opts.onTap(e);
    });
  }
  const tracker = {
    active: () => state.pointerId !== null,
    end: () => finish(null, false),
  };
  dragTrackers.push(tracker);
  return tracker;
}

function bindSwipeToggle(el, chooseSide) {
  let swiped = false;
  let startX = 0;
  return trackPointerDrag(el, {
    dragThreshold: SWIPE_THRESHOLD_PX,
    onDown: (e) => {
      swiped = false;
      startX = e.clientX;
    },
    onDrag: (e) => {
      if (swiped) return;
      const dx = e.clientX - startX;
      if (Math.abs(dx) > SWIPE_THRESHOLD_PX) {
        swiped = true;
        chooseSide(dx > 0 ? 1 : 0);
      }
    },
    onFinish: () => {
      if (swiped) el.tapBlockedUntil = nowMs() + TAP_AFTER_DRAG_MS;
    },
  });
}

function spawnRippleSpan(el, cls) {
  const span = document.createElement('span');
  span.className = cls;
  el.appendChild(span);
  setTimeout(() => span.remove(), RIPPLE_SPAN_MS);
  return span;
}
