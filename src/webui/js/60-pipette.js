// The pipette: every species discovered so far, twelve to a page. Pressing one previews it; dragging
// it into the dish drops a cell of it there. Species not seen yet carry a badge until they are shown.

const SHAPE_ORDER = ['normal'].concat(MOTIF_IDS);
const PIPETTE_COLORS = ['#FCD9EC', '#FDC58E', '#FCDA6F', '#A1F2BF', '#AFB5BE', '#A9D1FD', '#B8A1FB', '#FDB8C0'];
const PIPETTE_SORTS = ['shape', 'color'];
const PIPETTE_PAGE_SIZE = 12;
const NEW_BADGE_MS = 2000;
const PIPETTE_DRAG_THRESHOLD = 10;
const DROP_SPLASH_WINDOW_MS = 600;
const PIPETTE_GHOST_OFFSET = 20;

{
  const a = PIPETTE_COLORS.map((c) => c.toUpperCase()).sort();
  const b = WAVEFORM_PALETTE.flat().map((c) => c.toUpperCase()).sort();
  if (a.length !== b.length || a.some((c, i) => c !== b[i])) console.error('PIPETTE_COLORS is not a permutation of WAVEFORM_PALETTE');
}

function isSpeciesKey(key) {
  if (typeof key !== 'string') return false;
  const parts = key.split('|');
  return parts.length === 2 && SHAPE_ORDER.includes(parts[0]) && PIPETTE_COLORS.includes(parts[1]);
}
const isBlobKey = (key) => key.startsWith('normal|');
const splitKey = (key) => {
  const [shape, color] = key.split('|');
  return { shape, color };
};

let discoveredSpecies = new Set();
let unseenKeys = new Set();
const seenThisSession = new Set();
let pipetteSort = 'shape';
let pipettePage = 0;
let pipetteListReceived = false;
const pendingOrbKeys = new Set();
const pipetteDishCache = new Map();
let pipetteDrag = null;
let previewHeld = false;
const newBadgeTimers = new Map();

const pipetteGrid = byId('pipette-grid');
const pipettePlaceholders = Array.from({ length: PIPETTE_PAGE_SIZE }, () => {
  const el = document.createElement('div');
  el.className = 'pipette-dish is-empty';
  return el;
});

function sortedSpecies() {
  const rank = (key) => {
    const { shape, color } = splitKey(key);
    const s = SHAPE_ORDER.indexOf(shape);
    const c = PIPETTE_COLORS.indexOf(color);
    return pipetteSort === 'color' ? c * SHAPE_ORDER.length + s : s * PIPETTE_COLORS.length + c;
  };
  return Array.from(discoveredSpecies).sort((a, b) => rank(a) - rank(b));
}

// The rim of a grid cell: the shape cut by copies of itself shifted along the light, as masks, so
// the small pictures are lit like the cells in the dish.
const motifRimMasks = { built: false };

function shapeSizeFactor(shape) {
  const s = MOTIF_SHAPES[shape];
  return s && s.size ? s.size : 1;
}

function shapeExtentRatio(shape) {
  const kit = mainCellScene && mainCellScene.kit;
  const motif = MOTIF_IDS.indexOf(shape);
  if (kit && typeof kit.motifExtentRatio === 'function') {
    const r = kit.motifExtentRatio(motif);
    if (Number.isFinite(r) && r > 0) return r;
  }
  return MOTIF_SCALE * shapeSizeFactor(shape);
}

function rimOffset(shape) {
  if (shape === 'normal') return 34 * CELL_RIM_WIDTH;
  return ((50 * shapeExtentRatio(shape)) / (MOTIF_SCALE * shapeSizeFactor(shape)) / 1.05) * CELL_RIM_WIDTH;
}

function buildMotifRimMasks() {
  if (motifRimMasks.built) return;
  motifRimMasks.built = true;
  const defsSvg = document.querySelector('.visually-hidden-defs defs');
  if (!defsSvg) return;
  for (const shape of SHAPE_ORDER) {
    const symbol = byId('m-' + shape);
    const body = symbol ? symbol.querySelector('g') : null;
    if (!body) continue;
    const plain = body.cloneNode(true);
    plain.setAttribute('id', 'rim-shape-' + shape);
    defsSvg.appendChild(plain);
    const o = rimOffset(shape);
    for (const [side, dir] of [['light', 1], ['dark', -1]]) {
      const mask = svgEl('mask', { id: 'rim-mask-' + side + '-' + shape, maskUnits: 'userSpaceOnUse', x: -20, y: -20, width: 140, height: 140 });
      mask.appendChild(svgEl('use', { href: '#rim-shape-' + shape, fill: '#fff', color: '#fff' }));
      const halfShift = svgEl('use', { href: '#rim-shape-' + shape, fill: '#000', color: '#000', opacity: 0.5 });
      halfShift.setAttribute('transform', 'translate(' + round3((dir * o) / 2) + ' ' + round3((dir * o) / 2) + ')');
      const fullShift = svgEl('use', { href: '#rim-shape-' + shape, fill: '#000', color: '#000' });
      fullShift.setAttribute('transform', 'translate(' + round3(dir * o) + ' ' + round3(dir * o) + ')');
      mask.appendChild(halfShift);
      mask.appendChild(fullShift);
      defsSvg.appendChild(mask);
    }
  }
}

function motifRimOverlay(shape) {
  buildMotifRimMasks();
  const g = svgEl('g', { class: 'pipette-rim' });
  g.appendChild(svgEl('rect', { x: -20, y: -20, width: 140, height: 140, fill: '#fff', opacity: CELL_RIM_LIGHT_OUTER, mask: 'url(#rim-mask-light-' + shape + ')' }));
  g.appendChild(svgEl('rect', { x: -20, y: -20, width: 140, height: 140, fill: '#000', opacity: CELL_RIM_SHADE_OUTER, mask: 'url(#rim-mask-dark-' + shape + ')' }));
  return g;
}

function makePipetteDish(key) {
  const { shape, color } = splitKey(key);
  const dish = document.createElement('div');
  dish.className = 'pipette-dish';
  dish.dataset.key = key;
  dish.title = shape === 'normal' ? 'Blob' : shape.charAt(0).toUpperCase() + shape.slice(1);
  const cell = document.createElement('span');
  cell.className = 'pipette-cell';
  cell.style.color = displayColor(color);
  cell.style.animationDelay = (-Math.random() * 6).toFixed(2) + 's';
  const svg = svgEl('svg', { viewBox: '0 0 100 100', 'aria-hidden': 'true' });
  const k = shapeSizeFactor(shape);
  const picture = svgEl('g', { transform: 'translate(50 50) scale(' + k + ') translate(-50 -50)' });
  picture.appendChild(svgEl('use', { href: '#m-' + shape }));
  picture.appendChild(motifRimOverlay(shape));
  svg.appendChild(picture);
  cell.appendChild(svg);
  dish.appendChild(cell);
  dish.addEventListener('pointerdown', (e) => startPipetteDrag(e, key, dish));
  return dish;
}

function pipetteDishFor(key) {
  let el = pipetteDishCache.get(key);
  if (!el) {
    el = makePipetteDish(key);
    pipetteDishCache.set(key, el);
  }
  return el;
}

function showNewBadge(el) {
  el.classList.add('has-new');
  clearTimeout(newBadgeTimers.get(el));
  newBadgeTimers.set(
    el,
    setTimeout(() => {
      el.classList.remove('has-new');
      newBadgeTimers.delete(el);
    }, NEW_BADGE_MS),
  );
}

function clearNewBadge(el) {
  clearTimeout(newBadgeTimers.get(el));
  newBadgeTimers.delete(el);
  el.classList.remove('has-new');
}

function updatePipetteBadge() {
  const button = byId('btn-pipette');
  if (!button) return;
  let any = false;
  for (const key of unseenKeys) {
    if (!pendingOrbKeys.has(key)) {
      any = true;
      break;
    }
  }
  button.classList.toggle('has-new', any);
}

const pipettePageCount = () => Math.max(1, Math.ceil(discoveredSpecies.size / PIPETTE_PAGE_SIZE));

function renderPipettePage() {
  if (!pipetteGrid) return;
  const keys = sortedSpecies();
  const pages = pipettePageCount();
  pipettePage = Math.min(Math.max(0, pipettePage), pages - 1);
  const shown = keys.slice(pipettePage * PIPETTE_PAGE_SIZE, (pipettePage + 1) * PIPETTE_PAGE_SIZE);
  const children = shown.map(pipetteDishFor);
  for (let i = children.length; i < PIPETTE_PAGE_SIZE; i++) children.push(pipettePlaceholders[i]);
  pipetteGrid.replaceChildren(...children);
  if (pipetteOpen) {
    const found = [];
    for (const key of shown) {
      if (!unseenKeys.has(key)) continue;
      unseenKeys.delete(key);
      seenThisSession.add(key);
      showNewBadge(pipetteDishFor(key));
      found.push(key);
    }
    if (found.length) {
      emitToNative('pipetteSeen', { keys: found });
      updatePipetteBadge();
    }
  }
  const indicator = byId('pipette-page-indicator');
  if (indicator) indicator.textContent = pipettePage + 1 + ' / ' + pages;
  void pipetteGrid.offsetWidth;
}

function swapPipettePage(change) {
  if (!pipetteGrid) return;
  pipetteGrid.classList.add('page-hidden');
  swapPanels(
    [],
    [],
    () => pipetteOpen,
    () => {
      change();
      renderPipettePage();
      requestAnimationFrame(() => pipetteGrid.classList.remove('page-hidden'));
    },
  );
}

function turnPipettePage(delta) {
  swapPipettePage(() => {
    const pages = pipettePageCount();
    pipettePage = (pipettePage + delta + pages) % pages;
  });
}

function switchPipetteSort() {
  if (!pipetteOpen) return;
  swapPipettePage(() => {
    pipetteSort = PIPETTE_SORTS[(PIPETTE_SORTS.indexOf(pipetteSort) + 1) % PIPETTE_SORTS.length];
    pipettePage = 0;
  });
}

function openPipette() {
  if (!pipetteGrid) return;
  renderPipettePage();
  pipetteGrid.classList.remove('page-hidden');
}

// Dragging a species: the press previews it, a drag carries a ghost, a release inside the dish
// after a real move drops it there with the throw's velocity.
function releasePipetteCapture(drag) {
  try {
    if (drag.captureEl.hasPointerCapture(drag.pointerId)) drag.captureEl.releasePointerCapture(drag.pointerId);
  } catch (err) {
    // Already gone with the pointer.
  }
}

function placeGhost(drag, x, y) {
  drag.ghost.style.transform = 'translate(' + (x - PIPETTE_GHOST_OFFSET) + 'px, ' + (y - PIPETTE_GHOST_OFFSET) + 'px)';
}

function startPipetteDrag(e, key, el) {
  if (pipetteDrag) return;
  e.preventDefault();
  const { shape, color } = splitKey(key);
  try {
    el.setPointerCapture(e.pointerId);
  } catch (err) {
    // Synthetic pointers cannot be captured; the window still follows them.
  }
  clearNewBadge(el);
  emitToNative('pipettePreview', { shape, color, pan: 0 });
  spawnRippleSpan(el, 'pipette-ripple');
  const ghost = document.createElement('div');
  ghost.className = 'ground-drag-ghost';
  const picture = el.querySelector('.pipette-cell');
  if (picture) ghost.appendChild(picture.cloneNode(true));
  document.body.appendChild(ghost);
  const now = nowMs();
  pipetteDrag = {
    ghost,
    shape,
    color,
    pointerId: e.pointerId,
    captureEl: el,
    startX: e.clientX,
    startY: e.clientY,
    moved: false,
    lastX: e.clientX,
    lastY: e.clientY,
    lastT: now,
    vx: 0,
    vy: 0,
  };
  placeGhost(pipetteDrag, e.clientX, e.clientY);
}

function movePipetteDrag(e) {
  const d = pipetteDrag;
  if (!d || e.pointerId !== d.pointerId) return;
  if (!d.moved && Math.hypot(e.clientX - d.startX, e.clientY - d.startY) > PIPETTE_DRAG_THRESHOLD) d.moved = true;
  const now = nowMs();
  const dt = Math.max(8, now - d.lastT) / 1000;
  d.vx = 0.6 * d.vx + 0.4 * ((e.clientX - d.lastX) / dt);
  d.vy = 0.6 * d.vy + 0.4 * ((e.clientY - d.lastY) / dt);
  d.lastX = e.clientX;
  d.lastY = e.clientY;
  d.lastT = now;
  placeGhost(d, e.clientX, e.clientY);
}

function finishPipetteDrag() {
  const d = pipetteDrag;
  pipetteDrag = null;
  d.ghost.remove();
  releasePipetteCapture(d);
  return d;
}

function endPipetteDrag(e) {
  if (!pipetteDrag || e.pointerId !== pipetteDrag.pointerId) return;
  const d = finishPipetteDrag();
  const dish = byId('petri-dish');
  if (!d.moved || !dish) return;
  const r = dish.getBoundingClientRect();
  const half = r.width / 2;
  if (!(half > 0) || Math.hypot(e.clientX - (r.left + half), e.clientY - (r.top + r.height / 2)) > half) return;
  emitToNative('pipetteDrop', {
    shape: d.shape,
    color: d.color,
    x: ((e.clientX - r.left) / r.width) * 2 - 1,
    y: ((e.clientY - r.top) / r.height) * 2 - 1,
    vx: d.vx / half,
    vy: d.vy / half,
  });
  dropSplashUntil = nowMs() + DROP_SPLASH_WINDOW_MS;
}

function cancelPipetteDrag() {
  if (pipetteDrag) finishPipetteDrag();
}

// The preview button plays the current dish on middle C while held.
function startSpeciesPreview() {
  if (!pipetteOpen || !dishStarted || previewHeld) return;
  previewHeld = true;
  emitToNative('noteOn', { note: PREVIEW_NOTE });
}

function stopSpeciesPreview() {
  if (!previewHeld) return;
  previewHeld = false;
  emitToNative('noteOff', {});
}

function endSpeciesPreviewSilently() {
  previewHeld = false;
}

function handlePipetteList(p) {
  const keys = Array.from(new Set(p.discovered.filter(isSpeciesKey)));
  const changed = keys.length !== discoveredSpecies.size || keys.some((k) => !discoveredSpecies.has(k));
  if (pipetteListReceived && changed) {
    const fresh = keys.filter((k) => !discoveredSpecies.has(k) && !isBlobKey(k));
    if (fresh.length) celebrateDiscoveries(fresh);
  }
  pipetteListReceived = true;
  discoveredSpecies = new Set(keys);
  const seen = new Set(p.seen);
  unseenKeys = new Set(keys.filter((k) => !isBlobKey(k) && !seen.has(k) && !seenThisSession.has(k)));
  updatePipetteBadge();
  if (changed) {
    if (pipetteOpen) renderPipettePage();
    if (chartOpen) renderStats();
  }
}

function recolorPipette() {
  for (const [key, el] of pipetteDishCache) {
    const cell = el.querySelector('.pipette-cell');
    if (cell) cell.style.color = displayColor(splitKey(key).color);
  }
}

const PipetteView = {
  install() {
    window.addEventListener('pointermove', movePipetteDrag);
    window.addEventListener('pointerup', endPipetteDrag);
    window.addEventListener('pointercancel', (e) => {
      if (pipetteDrag && e.pointerId === pipetteDrag.pointerId) cancelPipetteDrag();
    });
    for (const [id, act] of [
      ['pipette-prev', () => turnPipettePage(-1)],
      ['pipette-next', () => turnPipettePage(1)],
      ['btn-pipette-sort', switchPipetteSort],
    ]) {
      const button = byId(id);
      if (!button) continue;
      bindPressFeedback(button);
      bindTap(button, act);
    }
    const preview = byId('btn-pipette-preview');
    if (preview) {
      preview.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        startSpeciesPreview();
      });
      for (const name of ['pointerup', 'pointerleave', 'pointercancel']) preview.addEventListener(name, stopSpeciesPreview);
    }
    themeListeners.push(recolorPipette);
    renderPipettePage();
  },
};
PipetteView.install();
