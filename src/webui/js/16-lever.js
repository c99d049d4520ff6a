// The reroll lever: pulled down past half its travel and let go, it reshuffles the dish, rolls the
// dice in its thumb and springs back. It fires once per pull and only when it was at rest before.

const REROLL_PULL_PX = 15.5;
const REROLL_FIRE_PULL = 0.5;

const RerollLever = {
  el: byId('arc-slot'),
  thumb: null,
  pull: 0,
  armed: true,
  spring: null,
  grabY: 0,
  grabPull: 0,
};

function placeRerollThumb() {
  const thumb = RerollLever.thumb;
  if (!thumb) return;
  const w = thumb.offsetWidth || 51;
  thumb.style.left = 283.5 - w / 2 + 'px';
  thumb.style.top = 120 - w / 2 + 'px';
}

function setLeverPull(p) {
  const L = RerollLever;
  L.pull = p;
  if (!L.el) return;
  L.el.dataset.value = String(round3(p));
  L.el.style.setProperty('--slot-pull', round3(REROLL_PULL_PX * p) + 'px');
  L.el.style.setProperty('--slot-t', String(round3(p)));
}

function stepLeverSpring() {
  const L = RerollLever;
  const s = L.spring;
  if (!s) return;
  const e = Math.min(1, (nowMs() - s.start) / s.duration);
  setLeverPull(s.from * Math.pow(1 - e, 3));
  if (e >= 1) {
    L.spring = null;
    setLeverPull(0);
    L.armed = true;
    return;
  }
  requestAnimationFrame(stepLeverSpring);
}

function fireReroll() {
  if (!dishStarted) return;
  startDiceRoll();
  emitToNative('reroll', {});
  rerollBirthUntil = nowMs() + REROLL_BIRTH_MS;
}

function bindRerollLever() {
  const L = RerollLever;
  if (!L.el) return;
  L.thumb = L.el.querySelector('.reroll-thumb');
  if (!L.thumb) return;
  placeRerollThumb();
  trackPointerDrag(L.thumb, {
    onDown: (e) => {
      // A grab during the spring-back stops it where it is; the lever stays disarmed until it rests.
      L.spring = null;
      L.grabY = e.clientY;
      L.grabPull = L.pull;
    },
    onDrag: (e) => {
      setLeverPull(clamp01(L.grabPull + (e.clientY - L.grabY) / REROLL_PULL_PX));
    },
    onFinish: ({ committed }) => {
      const p = L.pull;
      if (p <= 0) {
        L.armed = true;
        return;
      }
      if (committed && L.armed && p >= REROLL_FIRE_PULL) {
        L.armed = false;
        fireReroll();
      }
      L.armed = false;
      L.spring = { from: p, start: nowMs(), duration: 180 + 220 * p };
      requestAnimationFrame(stepLeverSpring);
    },
  });
}

// The dice: three reels, one per visible face of the die, each ticking through random faces with
// growing tick lengths and landing on its own final face.
const DICE_TICKS = [8, 9, 10];
const DICE_FIRST_TICK_MS = 38;
const DICE_TICK_GROWTH = 1.17;
const DICE_RED = '#ff7474';
const DICE_FACES = {
  1: [[0.5, 0.5]],
  2: [[0.3, 0.7], [0.7, 0.3]],
  3: [[0.27, 0.73], [0.5, 0.5], [0.73, 0.27]],
  4: [[0.28, 0.28], [0.72, 0.28], [0.28, 0.72], [0.72, 0.72]],
  5: [[0.28, 0.28], [0.72, 0.28], [0.28, 0.72], [0.72, 0.72], [0.5, 0.5]],
  6: [[0.28, 0.25], [0.28, 0.5], [0.28, 0.75], [0.72, 0.25], [0.72, 0.5], [0.72, 0.75]],
};
const DICE_REELS = [
  { matrix: '8.7 5 0 10 3.3 7', final: [[0.48, 0.51]], red: true, ticks: DICE_TICKS[0] },
  { matrix: '8.7 -5 8.7 5 3.3 7', final: [[0.3, 0.3], [0.5, 0.5], [0.7, 0.7]], red: false, ticks: DICE_TICKS[1] },
  { matrix: '8.7 -5 0 10 12 12', final: [[0.345, 0.62], [0.69, 0.395]], red: false, ticks: DICE_TICKS[2] },
];

const SVG_NS = 'http://www.w3.org/2000/svg';
const svgEl = (name, attrs) => {
  const el = document.createElementNS(SVG_NS, name);
  for (const k in attrs || {}) el.setAttribute(k, String(attrs[k]));
  return el;
};

const DiceIcon = {
  icon: null,
  reels: [],
  rolling: false,
};

const randomDiceFace = () => DICE_FACES[1 + Math.floor(Math.random() * 6)];
const easeOutCubic = (x) => 1 - Math.pow(1 - x, 3);
const settleEase = (x) => 1 + 2.2 * Math.pow(x - 1, 3) + 1.2 * Math.pow(x - 1, 2);

function drawDiceFace(group, pips, red) {
  group.replaceChildren();
  const single = red && pips.length === 1;
  for (const [x, y] of pips) {
    group.appendChild(svgEl('circle', { cx: x, cy: y, r: single ? 0.15 : 0.1, fill: single ? DICE_RED : 'currentColor' }));
  }
}

function buildDiceReels() {
  const icon = document.querySelector('#arc-slot .dice-icon');
  const holder = icon ? icon.querySelector('.dice-reels') : null;
  if (!icon || !holder) return;
  DiceIcon.icon = icon;
  const defs = svgEl('defs');
  const clip = svgEl('clipPath', { id: 'dice-face-clip', clipPathUnits: 'userSpaceOnUse' });
  clip.appendChild(svgEl('rect', { x: 0.05, y: 0.05, width: 0.9, height: 0.9 }));
  defs.appendChild(clip);
  holder.appendChild(defs);
  for (const reelSetup of DICE_REELS) {
    const face = svgEl('g', { transform: 'matrix(' + reelSetup.matrix + ')' });
    const clipped = svgEl('g', { 'clip-path': 'url(#dice-face-clip)' });
    const current = svgEl('g');
    const next = svgEl('g');
    clipped.appendChild(current);
    clipped.appendChild(next);
    face.appendChild(clipped);
    holder.appendChild(face);
    const reel = { setup: reelSetup, current, next, currentPips: reelSetup.final, nextPips: reelSetup.final, tick: 0, tickStart: 0, tickMs: 0, done: true };
    drawDiceFace(current, reelSetup.final, reelSetup.red);
    DiceIcon.reels.push(reel);
  }
}

function startDiceRoll() {
  if (!DiceIcon.icon) return;
  const now = nowMs();
  for (const reel of DiceIcon.reels) {
    reel.tick = 0;
    reel.tickStart = now;
    reel.tickMs = DICE_FIRST_TICK_MS;
    reel.done = false;
    reel.nextPips = reel.setup.ticks === 1 ? reel.setup.final : randomDiceFace();
    drawDiceFace(reel.next, reel.nextPips, reel.setup.red);
  }
  DiceIcon.rolling = true;
  DiceIcon.icon.classList.add('dice-rolling');
}

function placeReel(reel, slide) {
  reel.current.setAttribute('transform', 'translate(0 ' + round3(-slide) + ')');
  reel.next.setAttribute('transform', 'translate(0 ' + round3(1 - slide) + ')');
}

function stepDiceRoll() {
  if (!DiceIcon.rolling) return;
  const now = nowMs();
  let turning = false;
  for (const reel of DiceIcon.reels) {
    if (reel.done) continue;
    // A long stall may pass several ticks in one frame.
    while (!reel.done && now - reel.tickStart >= reel.tickMs) {
      reel.tickStart += reel.tickMs;
      reel.tickMs *= DICE_TICK_GROWTH;
      reel.tick++;
      reel.currentPips = reel.nextPips;
      // The two face groups trade places: the one that slid in is now the current one.
      const shown = reel.next;
      reel.next = reel.current;
      reel.current = shown;
      if (reel.tick >= reel.setup.ticks) {
        reel.done = true;
      } else {
        reel.nextPips = reel.tick === reel.setup.ticks - 1 ? reel.setup.final : randomDiceFace();
        drawDiceFace(reel.next, reel.nextPips, reel.setup.red);
      }
    }
    if (reel.done) {
      placeReel(reel, 0);
      continue;
    }
    turning = true;
    const x = clamp01((now - reel.tickStart) / reel.tickMs);
    placeReel(reel, reel.tick === reel.setup.ticks - 1 ? settleEase(x) : easeOutCubic(x));
  }
  if (!turning) {
    DiceIcon.rolling = false;
    DiceIcon.icon.classList.remove('dice-rolling');
  }
}

buildDiceReels();
bindRerollLever();
setLeverPull(0);
