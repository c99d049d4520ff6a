// The three modes that take the place of the home pages: pipette, culture and chart. At most one is
// open; closing one always goes back to the scope page.

const MAIN_MODES = ['home', 'pipette', 'chart', 'culture'];

let mainMode = 'home';
let pipetteOpen = false;
let chartOpen = false;
let cultureOpen = false;

const MODE_TABLE = {
  pipette: {
    isOpen: () => pipetteOpen,
    button: 'btn-pipette',
    panels: ['pipette-view', 'pipette-prev', 'btn-pipette-sort', 'btn-pipette-preview', 'pipette-next'],
    open: () => openPipette(),
    close: () => stopSpeciesPreview(),
  },
  culture: {
    isOpen: () => cultureOpen,
    button: 'btn-culture',
    panels: ['preset-bank'],
    open: () => {
      document.body.classList.add('culture-mode');
      renderPresetSlots();
    },
    close: () => {
      document.body.classList.remove('culture-mode');
      cancelPresetDrag();
      stopPresetPreview();
    },
  },
  chart: {
    isOpen: () => chartOpen,
    button: 'btn-chart',
    panels: ['chart-view'],
    open: () => renderStats(),
    close: () => {},
  },
};

function modeEntry(name) {
  const entry = MODE_TABLE[name];
  if (!entry) throw new Error('unknown mode: ' + name);
  return entry;
}

function setMainMode(mode) {
  if (!MAIN_MODES.includes(mode)) throw new Error('unknown main mode: ' + mode);
  const wasPipette = pipetteOpen;
  mainMode = mode;
  pipetteOpen = mode === 'pipette';
  chartOpen = mode === 'chart';
  cultureOpen = mode === 'culture';
  if (pipetteOpen !== wasPipette) emitToNative('pipetteMode', { on: pipetteOpen });
}

const modePanels = (entry) => entry.panels.map(byId).filter(Boolean);

function closeMode(name) {
  const entry = modeEntry(name);
  if (!entry.isOpen()) return;
  setMainMode('home');
  const button = byId(entry.button);
  if (button) button.classList.remove('active');
  for (const el of modePanels(entry)) el.classList.add('init-hidden');
  entry.close();
}

function closeOtherModes(except) {
  for (const name in MODE_TABLE) {
    if (name !== except && MODE_TABLE[name].isOpen()) closeMode(name);
  }
}

function openMode(name) {
  const entry = modeEntry(name);
  closeOtherModes(name);
  setMainMode(name);
  const button = byId(entry.button);
  if (button) button.classList.add('active');
  entry.open();
  hidePageBanks();
  const keyboard = byId('keyboard');
  if (keyboard) keyboard.classList.add('init-hidden');
  swapPanels([], modePanels(entry), () => mainMode === name);
}

function tapModeButton(name) {
  if (!dishStarted) return;
  if (modeEntry(name).isOpen()) {
    closeMode(name);
    showPage('scope');
    sendUiPage();
  } else {
    openMode(name);
  }
}

const ModePanels = {
  install() {
    for (const name in MODE_TABLE) {
      const button = byId(MODE_TABLE[name].button);
      if (!button) continue;
      bindPressFeedback(button);
      bindTap(button, () => tapModeButton(name));
    }
  },
};
ModePanels.install();
