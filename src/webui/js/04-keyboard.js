// The one-octave keyboard: a pointer plays one key at a time and may glide across keys; a note
// always sounds for at least MIN_NOTE_MS, and a key played by MIDI lights up as well.

const midiFromFrequency = (f) => Math.round(69 + 12 * Math.log2(f / 440));

// Seven white keys, then five black ones, as the markup lists them.
const keyElements = Array.from(document.querySelectorAll('#keyboard .key-white, #keyboard .key-black'));
const keyNotes = new Map(keyElements.map((key) => [key, midiFromFrequency(parseFloat(key.dataset.freq))]));

let heldKey = null;
let keyPointerId = null;
let keyCaptureTarget = null;
let litKey = null;
let noteOnTime = -Infinity;
let noteOffTimer = 0;
let nativeNote = -1;

function refreshKeyHighlights() {
  for (const key of keyElements) {
    key.classList.toggle('active', key === litKey || keyNotes.get(key) === nativeNote);
  }
}

function showNativeNote(note) {
  nativeNote = note;
  refreshKeyHighlights();
}

function pressKey(key) {
  if (key === heldKey) return;
  clearTimeout(noteOffTimer);
  noteOffTimer = 0;
  heldKey = key;
  litKey = key;
  noteOnTime = nowMs();
  refreshKeyHighlights();
  emitToNative('noteOn', { note: keyNotes.get(key) });
}

function releaseKeyCapture() {
  const el = keyCaptureTarget;
  const id = keyPointerId;
  keyCaptureTarget = null;
  keyPointerId = null;
  try {
    if (el && id !== null && el.hasPointerCapture(id)) el.releasePointerCapture(id);
  } catch (err) {
    // The browser has already let the pointer go.
  }
}

function finishKeyRelease() {
  noteOffTimer = 0;
  litKey = null;
  refreshKeyHighlights();
  emitToNative('noteOff', {});
}

function releaseKey() {
  // The held key goes first: the capture's release below must not look like a key still held.
  heldKey = null;
  releaseKeyCapture();
  const rest = MIN_NOTE_MS - (nowMs() - noteOnTime);
  clearTimeout(noteOffTimer);
  if (rest > 0) noteOffTimer = setTimeout(finishKeyRelease, rest);
  else finishKeyRelease();
}

// The global release's part: everything dropped at once, nothing sent (it sends its own "noteOff").
function releaseKeyboardSilently() {
  clearTimeout(noteOffTimer);
  noteOffTimer = 0;
  heldKey = null;
  releaseKeyCapture();
  litKey = null;
  refreshKeyHighlights();
}

function keyAt(x, y) {
  const el = document.elementFromPoint(x, y);
  const key = el && el.closest ? el.closest('.key-white, .key-black') : null;
  return key && keyNotes.has(key) ? key : null;
}

const KeyboardInput = {
  install() {
    for (const key of keyElements) {
      key.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        // A second finger takes over from the first.
        if (keyPointerId !== null && keyPointerId !== e.pointerId) releaseKeyCapture();
        keyPointerId = e.pointerId;
        keyCaptureTarget = key;
        try {
          key.setPointerCapture(e.pointerId);
        } catch (err) {
          // Synthetic pointers cannot be captured; the window still follows them.
        }
        pressKey(key);
      });
      key.addEventListener('pointerenter', (e) => {
        if (!e.buttons) return;
        if (keyPointerId !== null && keyPointerId !== e.pointerId) return;
        keyPointerId = e.pointerId;
        pressKey(key);
      });
    }
    // A captured pointer sends no enter events to other keys, so the key under it is looked up.
    window.addEventListener('pointermove', (e) => {
      if (e.pointerId !== keyPointerId || heldKey === null) return;
      const key = keyAt(e.clientX, e.clientY);
      if (key) pressKey(key);
    });
    const up = (e) => {
      if (e.pointerId !== keyPointerId || heldKey === null) return;
      releaseKey();
    };
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
  },
};
KeyboardInput.install();
