// The bridge from native code: validators, the wrapped listeners, the frame batch, the throttled
// rejection log, the status banners, and finally registration, "ready" and the start-up reveal.

const FRAME_KEYS = ['state', 'fx', 'window', 'light', 'cells', 'voices', 'scope'];

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const allFinite = (a) => {
  for (let i = 0; i < a.length; i++) if (!isFiniteNumber(a[i])) return false;
  return true;
};
const finiteArray = (a, maxLength) => Array.isArray(a) && a.length <= maxLength && allFinite(a);
const codePointCount = (s) => {
  let n = 0;
  for (const ch of s) {
    n++;
    if (n > MAX_KEY_LENGTH) break;
  }
  return n;
};
const isShortKeyList = (a) =>
  Array.isArray(a) &&
  a.length <= MAX_KEY_COUNT &&
  a.every((k) => typeof k === 'string' && (k.length <= MAX_KEY_LENGTH || codePointCount(k) <= MAX_KEY_LENGTH));

const NATIVE_VALIDATORS = {
  fx: (p) => isPlainObject(p) && Object.keys(p).length <= MAX_FX_VALUES && allFinite(Object.values(p)),
  state: (p) => isPlainObject(p) && isFiniteNumber(p.note),
  window: (p) => isPlainObject(p) && isFiniteNumber(p.dx) && isFiniteNumber(p.dy),
  light: (p) => isPlainObject(p) && isFiniteNumber(p.x) && isFiniteNumber(p.y) && Math.abs(p.x) <= 100 && Math.abs(p.y) <= 100,
  cells: (p) => isPlainObject(p) && finiteArray(p.cells, MAX_CELL_NUMBERS) && p.cells.length % 13 === 0,
  voices: (p) => isPlainObject(p) && finiteArray(p.levels, MAX_VOICE_NUMBERS) && p.levels.length % 2 === 0,
  scope: (p) =>
    isPlainObject(p) &&
    (p.idle === true ||
      (Array.isArray(p.wave) &&
        p.wave.length === SCOPE_WAVE_POINTS &&
        allFinite(p.wave) &&
        Array.isArray(p.bars) &&
        p.bars.length === SCOPE_BAR_COUNT &&
        allFinite(p.bars))),
  pipette: (p) => isPlainObject(p) && isShortKeyList(p.discovered) && isShortKeyList(p.seen),
  presets: (p) =>
    isPlainObject(p) &&
    typeof p.enabled === 'boolean' &&
    Array.isArray(p.slots) &&
    p.slots.length <= MAX_PRESET_SLOTS &&
    p.slots.every((s) => s === null || (isPlainObject(s) && (!Array.isArray(s.cells) || s.cells.length <= MAX_SLOT_CELLS))),
  ui: (p) => isPlainObject(p) && isFiniteNumber(p.page) && isFiniteNumber(p.theme),
  stats: (p) => isPlainObject(p) && isFiniteNumber(p.incubation) && isFiniteNumber(p.spawn),
  hostPaused: (p) => isPlainObject(p) && typeof p.paused === 'boolean',
  storageError: (p) => typeof p === 'string' && p.length <= MAX_TEXT_LENGTH,
};

const rejectLogTimes = new Map();

function logRejected(name, reason) {
  const key = name + '\u0000' + reason;
  const t = Date.now();
  const last = rejectLogTimes.get(key);
  if (last !== undefined && t - last < REJECT_LOG_INTERVAL_MS) return;
  rejectLogTimes.set(key, t);
  console.error('Backend event rejected:', name, reason);
}

// The wrapped listener of each event, by name, so that the frame batch can hand its members on.
const backendListeners = Object.create(null);

function addBackendListener(name, validate, handle, raw) {
  const wrapped = (payload) => {
    let value = payload;
    if (!raw && typeof value === 'string') {
      try {
        value = JSON.parse(value);
      } catch (err) {
        logRejected(name, 'invalid-json');
        return;
      }
    }
    if (!validate(value)) {
      logRejected(name, 'invalid-payload');
      return;
    }
    try {
      handle(value);
    } catch (err) {
      logRejected(name, err instanceof Error ? err.name : 'handler-error');
    }
  };
  backendListeners[name] = wrapped;
  if (backend) backend.addEventListener(name, wrapped);
  return wrapped;
}

function listenFrame(frame) {
  for (const key of FRAME_KEYS) {
    if (!Object.prototype.hasOwnProperty.call(frame, key)) continue;
    const listener = backendListeners[key];
    if (listener) listener(frame[key]);
  }
}

// Host paused: shown through a swap (so it does not flash on a short stall), hidden at once.
function showHostPaused(paused) {
  const badge = byId('host-paused');
  if (!badge) return;
  badge.dataset.active = paused ? 'true' : 'false';
  if (paused) {
    swapPanels([], [badge], () => badge.dataset.active === 'true');
  } else {
    badge.classList.add('init-hidden');
  }
}

function storageBanner() {
  let el = byId('diag-storage');
  if (!el) {
    el = document.createElement('div');
    el.id = 'diag-storage';
    el.className = 'diag-storage init-hidden';
    el.setAttribute('role', 'status');
    document.body.appendChild(el);
  }
  return el;
}

function showStorageError(text) {
  const el = storageBanner();
  if (text) {
    el.textContent = text;
    el.dataset.active = 'true';
    swapPanels([], [el], () => el.dataset.active === 'true');
  } else {
    el.dataset.active = 'false';
    swapPanels([el], [], null, null);
    setTimeout(() => {
      if (el.dataset.active !== 'true') el.textContent = '';
    }, PANEL_SWAP_MS);
  }
}

function registerBackendListeners() {
  if (!backend) return;
  const V = NATIVE_VALIDATORS;
  addBackendListener('fx', V.fx, applyFxFromNative);
  addBackendListener('state', V.state, handleNativeState);
  addBackendListener('window', V.window, handleWindowMotion);
  addBackendListener('light', V.light, handleNativeLight);
  addBackendListener('cells', V.cells, handleNativeCells);
  addBackendListener('voices', V.voices, handleNativeVoices);
  addBackendListener('scope', V.scope, handleNativeScope);
  addBackendListener('pipette', V.pipette, handlePipetteList);
  addBackendListener('presets', V.presets, handlePresets);
  addBackendListener('ui', V.ui, handleNativeUi);
  addBackendListener('stats', V.stats, handleNativeStats);
  addBackendListener('hostPaused', V.hostPaused, (p) => showHostPaused(p.paused));
  addBackendListener('frame', isPlainObject, listenFrame);
  addBackendListener('storageError', V.storageError, showStorageError, true);
  emitToNative('ready', {});
}

fitAppToWindow();
window.addEventListener('resize', () => {
  fitAppToWindow();
  onWindowResized();
});
registerBackendListeners();
revealOnStart();
