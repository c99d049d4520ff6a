// The three home pages under the dish: the scope, the beaker's faders and the flask's toggles. The
// index of a page in PAGES is what native code stores and sends back in "ui".

const PAGES = ['scope', 'beaker', 'ground'];
const PAGE_TABLE = {
  scope: { bank: 'scope-bank', button: null },
  beaker: { bank: 'slider-bank', button: 'btn-beaker' },
  ground: { bank: 'ground-slider-bank', button: 'home-flip' },
};

let currentPage = 'scope';
let homeShown = false;

const pageEntry = (name) => PAGE_TABLE[name] || PAGE_TABLE.scope;
const pageName = (name) => (PAGE_TABLE[name] ? name : 'scope');

function hidePageBanks() {
  for (const name of PAGES) {
    const entry = PAGE_TABLE[name];
    const bank = byId(entry.bank);
    if (bank) bank.classList.add('init-hidden');
    if (entry.button) {
      const button = byId(entry.button);
      if (button) button.classList.remove('active');
    }
  }
}

function markPageButton(name) {
  const entry = pageEntry(name);
  if (entry.button) {
    const button = byId(entry.button);
    if (button) button.classList.add('active');
  }
}

function showPage(name) {
  const page = pageName(name);
  closeOtherModes(null);
  hidePageBanks();
  currentPage = page;
  markPageButton(page);
  const bank = byId(pageEntry(page).bank);
  const keyboard = byId('keyboard');
  swapPanels(
    [],
    [],
    () => currentPage === page && mainMode === 'home',
    () => {
      if (bank) bank.classList.remove('init-hidden');
      if (keyboard) keyboard.classList.remove('init-hidden');
    },
    [bank, keyboard],
  );
}

function sendUiPage() {
  emitToNative('uiPage', { page: PAGES.indexOf(currentPage) });
}

function togglePage(name) {
  if (mainMode !== 'home' || currentPage !== name) showPage(name);
  else showPage('scope');
  sendUiPage();
}

function showInitialPage() {
  homeShown = true;
  const bank = byId(pageEntry(currentPage).bank);
  if (bank) bank.classList.remove('init-hidden');
  markPageButton(currentPage);
}

function handleNativeUi(p) {
  const name = PAGES[Math.trunc(p.page)] || 'scope';
  setTheme(clamp(p.theme, 0, 1));
  if (!homeShown) {
    currentPage = name;
    return;
  }
  if (name !== currentPage) showPage(name);
}

const HomePages = {
  install() {
    for (const name of ['beaker', 'ground']) {
      const button = byId(PAGE_TABLE[name].button);
      if (!button) continue;
      bindPressFeedback(button);
      bindTap(button, () => togglePage(name));
    }
  },
};
HomePages.install();
