'use strict';
// The page's script is one classic script joined from the pieces in this folder, in file-name order.
// All pieces share this one scope; nothing is exported to the window except what tests and the worker
// need to see. No bundler touches the text: the dish factories are shipped to the worker as written.

const DESIGN_WIDTH = 413;
const DESIGN_HEIGHT = 613;
const PANEL_SWAP_MS = 130;
const MIN_NOTE_MS = 140;
const TAP_AFTER_DRAG_MS = 100;
const SWIPE_THRESHOLD_PX = 4;
const RIPPLE_SPAN_MS = 600;
const REJECT_LOG_INTERVAL_MS = 10000;

// Limits the page puts on what native code sends; larger payloads are rejected, not truncated.
const MAX_TEXT_LENGTH = 1024;
const MAX_FX_VALUES = 12;
const MAX_PRESET_SLOTS = 12;
const MAX_SLOT_CELLS = 24;
const SCOPE_WAVE_POINTS = 512;
const SCOPE_BAR_COUNT = 32;
const MAX_KEY_COUNT = 128;
const MAX_KEY_LENGTH = 128;
const MAX_CELL_NUMBERS = 24 * 13;
const MAX_VOICE_NUMBERS = 48;

const START_REVEAL_IDS = [
  'petri-dish',
  'app-logo',
  'btn-pipette',
  'btn-theme',
  'arc-slot',
  'home-flip',
  'btn-beaker',
  'btn-culture',
  'btn-chart',
  'keyboard',
];

// The bridge object JUCE's browser component injects; absent when the page runs on its own.
const backend = window.__JUCE__ && window.__JUCE__.backend ? window.__JUCE__.backend : null;

const byId = (id) => document.getElementById(id);
const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);
const clamp01 = (v) => clamp(v, 0, 1);
const nowMs = () => performance.now();

function emitToNative(name, payload) {
  if (!backend) return;
  backend.emitEvent(name, payload);
}

// The design box is laid out in design pixels and only ever scaled down to fit the window.
function fitAppToWindow() {
  const box = document.querySelector('.app-container');
  if (!box) return;
  const s = Math.min(1, window.innerWidth / DESIGN_WIDTH, window.innerHeight / DESIGN_HEIGHT);
  box.style.transform = 'translate(-50%, -50%) scale(' + s + ')';
  return s;
}

// Two frames: the dish starts in the first, the controls fade in on the second, so the first picture
// of the dish is ready before anything around it appears.
function revealOnStart() {
  requestAnimationFrame(() => {
    startDish();
    requestAnimationFrame(() => {
      for (const id of START_REVEAL_IDS) {
        const el = byId(id);
        if (el) el.classList.remove('init-hidden');
      }
      showInitialPage();
    });
  });
}
