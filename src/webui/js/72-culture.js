// The culture view: twelve saved dishes. Dragging the dish onto a slot saves it there; dragging a
// slot onto the dish recalls it, onto the bin clears it; holding a slot plays it.

const PRESET_SLOT_COUNT = 12;
const PREVIEW_NOTE = 60;
const PRESET_DRAG_THRESHOLD = 8;
const SAVE_CONFIRM_MS = 1500;
const SAVE_FLASH_MS = 800;
const PRESET_DEFAULT_COLOR = '#A9D1FD';
const PRESET_COLOR_SET = new Set(WAVEFORM_PALETTE.flat().map((c) => c.toUpperCase()));

const presetSlotData = new Array(PRESET_SLOT_COUNT).fill(null);
let presetsReady = false;
let previewTokenCounter = 0;
let activePreviewToken = 0;
let presetDrag = null;
let pendingSaveConfirm = null;

const presetSlotEls = Array.from({ length: PRESET_SLOT_COUNT }, (_, i) => byId('preset-slot-' + i));
const presetBin = byId('preset-clear-zone');

function presetColor(c) {
  const up = typeof c === 'string' ? c.toUpperCase() : '';
  return PRESET_COLOR_SET.has(up) ? up : PRESET_DEFAULT_COLOR;
}

function handlePresets(p) {
  presetsReady = true;
  for (let i = 0; i < PRESET_SLOT_COUNT; i++) {
    const s = p.slots[i];
    if (isPlainObject(s) && Array.isArray(s.cells)) {
      const cells = s.cells
        .filter((c) => isPlainObject(c) && isFiniteNumber(c.x) && isFiniteNumber(c.y) && isFiniteNumber(c.mass))
        .map((c) => ({ x: c.x, y: c.y, mass: c.mass, color: presetColor(c.color) }));
      presetSlotData[i] = { cells };
    } else {
      presetSlotData[i] = null;
    }
  }
  if (cultureOpen) {
    renderPresetSlots();
    confirmPresetSave();
  }
}

function renderMiniDish(area, cells) {
  const w = area.offsetWidth || 50;
  const r = w / 2;
  const dots = cells.map((c, i) => {
    const q = Math.max(1.2, (cellRadiusPx(c.mass) * w) / CANVAS_SIZE);
    const dot = document.createElement('span');
    dot.className = 'preset-mini-cell';
    const color = displayColor(c.color);
    const st = dot.style;
    st.left = round3(r + c.x * r * 0.9 - q) + 'px';
    st.top = round3(r + c.y * r * 0.9 - q) + 'px';
    st.width = round3(2 * q) + 'px';
    st.height = round3(2 * q) + 'px';
    st.backgroundColor = color;
    st.boxShadow = '0 0 ' + round3(1.2 * q) + 'px ' + color;
    // Each dot wanders a little, never past the rim, each on its own slow loop.
    const room = r - Math.hypot(c.x, c.y) * r * 0.9 - q - 0.5;
    const amp = Math.min(1.8, Math.max(0, 0.7 * room));
    const dir = (((2.399 * i + 3.1 * c.x + 1.7 * c.y) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
    st.setProperty('--drift-x', round3(amp * Math.cos(dir)) + 'px');
    st.setProperty('--drift-y', round3(amp * Math.sin(dir)) + 'px');
    st.setProperty('--drift-dur', round3(7 + ((1.37 * i) % 5)) + 's');
    st.setProperty('--drift-delay', round3(-((2.71 * i) % 9)) + 's');
    st.setProperty('--pop-i', String(i));
    return dot;
  });
  area.replaceChildren(...dots);
}

function renderPresetSlots() {
  presetSlotEls.forEach((el, i) => {
    if (!el) return;
    const data = presetSlotData[i];
    el.classList.toggle('has-data', !!data);
    const area = el.querySelector('.preset-dish-cells');
    if (area) renderMiniDish(area, data ? data.cells : []);
  });
}

function recolorPresets() {
  if (presetsReady) renderPresetSlots();
}

function stopPresetPreview() {
  if (!activePreviewToken) return;
  const token = activePreviewToken;
  activePreviewToken = 0;
  emitToNative('presetPreviewStop', { token });
}

function startPresetPreview(slot) {
  stopPresetPreview();
  previewTokenCounter += 1;
  activePreviewToken = previewTokenCounter;
  emitToNative('presetPreview', { slot, note: PREVIEW_NOTE, token: activePreviewToken });
}

// The live dish as a preset's cells: the living cells (not the dying) in canonical colours.
function liveDishCells() {
  const out = [];
  const cells = latestCells || [];
  for (let j = 0; j + CELL_STRIDE <= cells.length; j += CELL_STRIDE) {
    if (cells[j + 10] !== 0) continue;
    const family = WAVEFORM_PALETTE[Math.round(cells[j + 4])];
    const color = (family && family[Math.round(cells[j + 5])]) || PRESET_DEFAULT_COLOR;
    out.push({ x: cells[j + 1], y: cells[j + 2], mass: cells[j + 3], color });
  }
  return out;
}

function beginPresetDrag(e, mode, source, el) {
  if (presetDrag) return false;
  e.preventDefault();
  try {
    el.setPointerCapture(e.pointerId);
  } catch (err) {
    // Synthetic pointers cannot be captured; the window still follows them.
  }
  presetDrag = { mode, source, pointerId: e.pointerId, captureEl: el, startX: e.clientX, startY: e.clientY, started: false, ghost: null, rects: null, hover: null };
  return true;
}

const insideRect = (r, x, y) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;

function insideEllipse(r, x, y) {
  const rx = r.width / 2;
  const ry = r.height / 2;
  if (!(rx > 0) || !(ry > 0)) return false;
  const u = (x - r.left - rx) / rx;
  const v = (y - r.top - ry) / ry;
  return u * u + v * v <= 1;
}

function presetHoverAt(d, x, y) {
  if (!d.rects) return null;
  if (d.mode === 'save') {
    const slot = d.rects.slots.findIndex((r) => r && insideRect(r, x, y));
    return slot >= 0 ? { kind: 'slot', slot } : null;
  }
  if (d.rects.bin && insideRect(d.rects.bin, x, y)) return { kind: 'bin' };
  if (d.rects.dish && insideEllipse(d.rects.dish, x, y)) return { kind: 'dish' };
  return null;
}

function clearPresetHover() {
  for (const el of presetSlotEls) if (el) el.classList.remove('drop-target');
  if (presetBin) presetBin.classList.remove('clear-drop-hover');
  const dish = byId('petri-dish');
  if (dish) dish.classList.remove('preset-drop-target');
}

function showPresetHover(hover) {
  clearPresetHover();
  if (!hover) return;
  if (hover.kind === 'slot' && presetSlotEls[hover.slot]) presetSlotEls[hover.slot].classList.add('drop-target');
  else if (hover.kind === 'bin' && presetBin) presetBin.classList.add('clear-drop-hover');
  else if (hover.kind === 'dish') byId('petri-dish').classList.add('preset-drop-target');
}

function startPresetGhost(d) {
  const dish = byId('petri-dish');
  d.rects = {
    slots: presetSlotEls.map((el) => (el ? el.getBoundingClientRect() : null)),
    bin: presetBin ? presetBin.getBoundingClientRect() : null,
    dish: dish ? dish.getBoundingClientRect() : null,
  };
  const ghost = document.createElement('div');
  ghost.className = 'preset-drag-ghost has-data';
  const face = document.createElement('div');
  face.className = 'preset-dish-rim-face';
  const area = document.createElement('div');
  area.className = 'preset-dish-cells';
  ghost.appendChild(face);
  ghost.appendChild(area);
  document.body.appendChild(ghost);
  const cells = d.mode === 'save' ? liveDishCells() : (presetSlotData[d.source] || { cells: [] }).cells;
  renderMiniDish(area, cells);
  d.ghost = ghost;
  if (d.mode === 'recall' && presetSlotEls[d.source]) presetSlotEls[d.source].classList.add('dragging-source');
}

function onPresetDragMove(e) {
  const d = presetDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  if (!d.started) {
    if (Math.hypot(e.clientX - d.startX, e.clientY - d.startY) < PRESET_DRAG_THRESHOLD) return;
    d.started = true;
    startPresetGhost(d);
  }
  d.ghost.style.setProperty('--ghost-x', e.clientX + 'px');
  d.ghost.style.setProperty('--ghost-y', e.clientY + 'px');
  d.hover = presetHoverAt(d, e.clientX, e.clientY);
  showPresetHover(d.hover);
}

function finishPresetDrag() {
  const d = presetDrag;
  presetDrag = null;
  if (d.ghost) d.ghost.remove();
  clearPresetHover();
  for (const el of presetSlotEls) if (el) el.classList.remove('dragging-source');
  try {
    if (d.captureEl.hasPointerCapture(d.pointerId)) d.captureEl.releasePointerCapture(d.pointerId);
  } catch (err) {
    // Already released.
  }
  return d;
}

function endPresetDrag(e) {
  if (!presetDrag || e.pointerId !== presetDrag.pointerId) return;
  stopPresetPreview();
  const d = finishPresetDrag();
  if (!d.started) return;
  const hover = presetHoverAt(d, e.clientX, e.clientY);
  if (!hover) return;
  if (d.mode === 'save' && hover.kind === 'slot') {
    emitToNative('presetSave', { slot: hover.slot });
    pendingSaveConfirm = { slot: hover.slot, until: nowMs() + SAVE_CONFIRM_MS, before: JSON.stringify(presetSlotData[hover.slot]) };
  } else if (d.mode === 'recall' && hover.kind === 'bin') {
    emitToNative('presetClear', { slot: d.source });
  } else if (d.mode === 'recall' && hover.kind === 'dish') {
    emitToNative('presetRecall', { slot: d.source });
    recallQuietUntil = nowMs() + RECALL_QUIET_MS;
  }
}

function cancelPresetDrag() {
  if (!presetDrag) return;
  stopPresetPreview();
  finishPresetDrag();
}

function confirmPresetSave() {
  const pending = pendingSaveConfirm;
  if (!pending) return;
  if (nowMs() > pending.until) {
    pendingSaveConfirm = null;
    return;
  }
  if (JSON.stringify(presetSlotData[pending.slot]) === pending.before) return;
  pendingSaveConfirm = null;
  const slot = presetSlotEls[pending.slot];
  const area = slot ? slot.querySelector('.preset-dish-cells') : null;
  if (!area) return;
  area.classList.add('is-saved');
  const ripple = document.createElement('span');
  ripple.className = 'preset-save-ripple';
  slot.appendChild(ripple);
  setTimeout(() => {
    area.classList.remove('is-saved');
    ripple.remove();
  }, SAVE_FLASH_MS);
}

const CultureView = {
  install() {
    presetSlotEls.forEach((el, slot) => {
      if (!el) return;
      el.addEventListener('pointerdown', (e) => {
        if (!cultureOpen || !presetsReady || !presetSlotData[slot]) return;
        if (beginPresetDrag(e, 'recall', slot, el)) startPresetPreview(slot);
      });
    });
    const dish = byId('petri-dish');
    if (dish) {
      // In the culture view a press on the dish picks the dish up instead of stirring it.
      dish.addEventListener(
        'pointerdown',
        (e) => {
          if (!cultureOpen) return;
          beginPresetDrag(e, 'save', null, dish);
        },
        { capture: true },
      );
    }
    window.addEventListener('pointermove', onPresetDragMove);
    window.addEventListener('pointerup', endPresetDrag);
    window.addEventListener('pointercancel', (e) => {
      if (presetDrag && e.pointerId === presetDrag.pointerId) cancelPresetDrag();
    });
    themeListeners.push(recolorPresets);
  },
};
CultureView.install();
