// A newly discovered species is celebrated: a ripple at its cell, an orb that flies from the cell
// into the pipette button, and a numbered specimen label, one discovery after the other.

const ORB_FLIGHT_MS = 900;
const ORB_PATH_STEPS = 16;
const SPECIMEN_QUEUE_MAX = 4;
const SPECIMEN_SHOW_MS = 2600;

const specimenQueue = [];
let specimenShowing = false;
let specimenTimer = 0;

const prefersReducedMotion = () => !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);

function recordSpeciesKey(rec) {
  const motif = Math.round(rec[6]);
  const shape = motif < 0 ? 'normal' : MOTIF_IDS[motif];
  const family = WAVEFORM_PALETTE[Math.round(rec[4])];
  const color = family ? family[Math.round(rec[5])] : undefined;
  return shape && color ? shape + '|' + color : null;
}

function specimenNumber(key) {
  if (!isSpeciesKey(key)) return '000';
  const { shape, color } = splitKey(key);
  return String(SHAPE_ORDER.indexOf(shape) * 8 + PIPETTE_COLORS.indexOf(color) + 1).padStart(3, '0');
}

function specimenName(shape) {
  const template = byId('specimen-names');
  const el = template && template.content ? template.content.querySelector('[data-shape="' + shape + '"]') : null;
  return el ? el.textContent.trim() : '';
}

function fillSpecimenLabel(key) {
  const label = byId('specimen-label');
  if (!label) return;
  const valid = isSpeciesKey(key);
  const { shape, color } = valid ? splitKey(key) : { shape: '', color: '' };
  label.style.setProperty('--specimen-color', valid ? displayColor(color) : 'transparent');
  label.dataset.key = valid ? key : '';
  const number = label.querySelector('.specimen-number');
  const name = label.querySelector('.specimen-name');
  if (number) number.textContent = 'No.' + specimenNumber(key);
  if (name) name.textContent = specimenName(shape);
}

function showNextSpecimen() {
  const label = byId('specimen-label');
  clearTimeout(specimenTimer);
  specimenTimer = 0;
  const key = specimenQueue.shift();
  if (key === undefined || !label) {
    specimenShowing = false;
    if (label) label.classList.add('init-hidden');
    return;
  }
  specimenShowing = true;
  // The old label fades out at once; the new text goes in just before it fades back in.
  swapPanels(
    [label],
    [label],
    () => {
      fillSpecimenLabel(key);
      return true;
    },
    () => {
      specimenTimer = setTimeout(showNextSpecimen, SPECIMEN_SHOW_MS);
    },
  );
}

function queueSpecimen(key) {
  if (specimenQueue.length >= SPECIMEN_QUEUE_MAX) return;
  specimenQueue.push(key);
  if (!specimenShowing) showNextSpecimen();
}

function announceSpecimen(key) {
  queueSpecimen(key);
  const button = byId('btn-pipette');
  if (!button) return;
  button.classList.remove('discover-bump');
  void button.offsetWidth;
  button.classList.add('discover-bump');
}

function flyDiscoveryOrb(rec, key, onLanded) {
  const wrapper = document.querySelector('.petri-dish-wrapper');
  const well = document.querySelector('.well-pipette');
  const dish = byId('petri-dish');
  if (!wrapper || !well || !dish || typeof Element.prototype.animate !== 'function' || prefersReducedMotion()) return false;
  const k = dish.offsetWidth ? dish.offsetWidth / CANVAS_SIZE : 0.8;
  // The cell as drawn in the dish canvas (centre 150, 135 units to the edge of its range), in the
  // wrapper's design pixels.
  const a = (CANVAS_SIZE / 2 + CANVAS_SIZE / 2 * DISH_COORD_SCALE * rec[1]) * k + dish.offsetLeft;
  const s = (CANVAS_SIZE / 2 + CANVAS_SIZE / 2 * DISH_COORD_SCALE * rec[2]) * k + dish.offsetTop;
  const i = well.offsetLeft + well.offsetWidth / 2 + 6;
  const l = well.offsetTop + well.offsetHeight / 2 - 6;
  const cx = (a + i) / 2;
  const cy = Math.min(s, l) - 40;
  const at = (x, y, scale) => 'translate(' + round3(x) + 'px, ' + round3(y) + 'px) scale(' + round3(scale) + ')';
  const frames = [
    { offset: 0, transform: at(a, s, 0) },
    { offset: 0.12, transform: at(a, s, 1.35) },
    { offset: 0.24, transform: at(a, s - 4, 1.2) },
  ];
  const y0 = s - 4;
  for (let j = 1; j <= ORB_PATH_STEPS; j++) {
    const t = j / ORB_PATH_STEPS;
    const u = 1 - t;
    const x = u * u * a + 2 * u * t * cx + t * t * i;
    const y = u * u * y0 + 2 * u * t * cy + t * t * l;
    frames.push({ offset: 0.24 + 0.76 * t, transform: at(x, y, j === ORB_PATH_STEPS ? 0 : 1.2 - 0.6 * t) });
  }
  const orb = document.createElement('div');
  orb.className = 'discovery-orb';
  orb.style.setProperty('--orb-color', displayColor(splitKey(key).color));
  wrapper.appendChild(orb);
  const flight = orb.animate(frames, { duration: ORB_FLIGHT_MS, easing: 'ease-in', fill: 'forwards' });
  let landed = false;
  const land = () => {
    if (landed) return;
    landed = true;
    orb.remove();
    onLanded();
  };
  flight.onfinish = land;
  flight.oncancel = land;
  return true;
}

function celebrateDiscoveries(keys) {
  const wanted = new Set(keys);
  const done = new Set();
  const cells = latestCells || [];
  for (let j = 0; j + CELL_STRIDE <= cells.length; j += CELL_STRIDE) {
    const rec = cells.slice(j, j + CELL_STRIDE);
    const key = recordSpeciesKey(rec);
    if (!key || !wanted.has(key) || done.has(key)) continue;
    done.add(key);
    discoveryRipple(rec[1], rec[2], cellRgb(rec));
    const flying = flyDiscoveryOrb(rec, key, () => {
      pendingOrbKeys.delete(key);
      announceSpecimen(key);
      updatePipetteBadge();
    });
    if (flying) pendingOrbKeys.add(key);
    else announceSpecimen(key);
  }
  for (const key of keys) if (!done.has(key)) announceSpecimen(key);
}

const DiscoveryCelebration = {
  install() {
    const button = byId('btn-pipette');
    if (!button) return;
    button.addEventListener('animationend', (e) => {
      if (e.animationName === 'discoverBump') button.classList.remove('discover-bump');
    });
  },
};
DiscoveryCelebration.install();
