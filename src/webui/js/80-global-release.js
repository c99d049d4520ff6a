// The global release: whatever the page holds (a key, a preview, a drag, a stir) is let go when the
// window loses the pointer, the focus or its visibility, so nothing keeps sounding or stirring.

const RELEASE_EVENTS = ['pointercancel', 'blur', 'pagehide'];

let releasing = false;

function anythingHeld() {
  return (
    heldKey !== null ||
    pipetteDrag !== null ||
    presetDrag !== null ||
    stirPointerId !== null ||
    previewHeld ||
    dragTrackers.some((t) => t.active())
  );
}

function releaseAll() {
  if (releasing) return;
  releasing = true;
  try {
    const soundingHeld = litKey !== null || previewHeld;
    releaseKeyboardSilently();
    endSpeciesPreviewSilently();
    stopPresetPreview();
    cancelPipetteDrag();
    cancelPresetDrag();
    endStirring();
    for (const tracker of dragTrackers) if (tracker.active()) tracker.end();
    if (soundingHeld) emitToNative('noteOff', {});
  } finally {
    releasing = false;
  }
}

for (const name of RELEASE_EVENTS) window.addEventListener(name, releaseAll);
document.addEventListener('lostpointercapture', () => {
  if (anythingHeld()) releaseAll();
});
document.addEventListener('visibilitychange', () => {
  if (document.hidden) releaseAll();
});

// Files dropped on the window are never opened by the browser.
const DragDropGuard = {
  install() {
    const refuse = (e) => {
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'none';
    };
    document.addEventListener('dragover', refuse);
    document.addEventListener('drop', refuse);
  },
};
DragDropGuard.install();
