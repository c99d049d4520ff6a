// The page's test harness: Debian's Chromium (the one on the PATH; no browser is ever downloaded)
// driven by playwright-core, the built page served at https://juce.backend/ from the build tree, a
// fake JUCE bridge that records what the page emits, and the console and CSP violations collected.
//
// Environment: SOLVANE_WEBUI_DIR, the folder of the built page (the CTest registration sets it).
'use strict';

const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

const ORIGIN = 'https://juce.backend';

// The same table the native resource provider serves from.
const RESOURCES = {
  '/': ['index.html', 'text/html'],
  '/index.html': ['index.html', 'text/html'],
  '/style.css': ['style.css', 'text/css'],
  '/ui.js': ['ui.js', 'text/javascript'],
  '/OutfitLatin.woff2': ['OutfitLatin.woff2', 'font/woff2'],
  '/anodizeGrain.png': ['anodizeGrain.png', 'image/png'],
  '/anodizeGrainDark.png': ['anodizeGrainDark.png', 'image/png'],
  '/anodizeGrainRecess.png': ['anodizeGrainRecess.png', 'image/png'],
  '/anodizeGrainRecessDark.png': ['anodizeGrainRecessDark.png', 'image/png'],
};

function pageDir() {
  const dir = process.env.SOLVANE_WEBUI_DIR;
  if (!dir || !fs.existsSync(path.join(dir, 'ui.js'))) {
    throw new Error('SOLVANE_WEBUI_DIR must name the built page folder (build/src/webui/page)');
  }
  return dir;
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (err) {
        // not here
      }
    }
  }
  throw new Error("Debian's chromium is not on the PATH (scripts/install-deps installs it)");
}

let browserPromise = null;
function browser() {
  if (!browserPromise) {
    const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
    browserPromise = chromium.launch({
      executablePath: findChromium(),
      headless: true,
      args: (isRoot ? ['--no-sandbox'] : []).concat(['--disable-gpu', '--force-color-profile=srgb', '--hide-scrollbars']),
    });
  }
  return browserPromise;
}

async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    browserPromise = null;
    await b.close();
  }
}

// Cuts the query, then the fragment, exactly as the native provider does.
function resourcePath(url) {
  let p = url.slice(ORIGIN.length) || '/';
  const q = p.indexOf('?');
  if (q >= 0) p = p.slice(0, q);
  const h = p.indexOf('#');
  if (h >= 0) p = p.slice(0, h);
  return p;
}

// The fake bridge, installed before the page's script like JUCE's own initialisation script.
function fakeBridgeScript() {
  window.__emitted = [];
  const listeners = new Map();
  window.__JUCE__ = {
    postMessage() {},
    backend: {
      addEventListener(id, fn) {
        if (!listeners.has(id)) listeners.set(id, []);
        listeners.get(id).push(fn);
        window.__registered = (window.__registered || []).concat([id]);
        return [id, listeners.get(id).length - 1];
      },
      removeEventListener() {},
      emitEvent(id, payload) {
        window.__emitted.push({ name: id, payload: JSON.parse(JSON.stringify(payload)) });
      },
      emitByBackend(id, text) {
        const value = JSON.parse(text);
        for (const fn of listeners.get(id) || []) fn(value);
      },
    },
  };
}

function collectorScript() {
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__csp.push(e.violatedDirective + ' ' + e.blockedURI);
  });
}

// A requestAnimationFrame the test steps by hand, at any display rate it likes.
function manualFramesScript() {
  let queue = [];
  let ts = 1000;
  window.requestAnimationFrame = (fn) => {
    queue.push(fn);
    return queue.length;
  };
  window.cancelAnimationFrame = () => {};
  window.__stepFrames = (n, intervalMs) => {
    for (let i = 0; i < n; i++) {
      ts += intervalMs;
      const run = queue;
      queue = [];
      for (const fn of run) fn(ts);
    }
    return ts;
  };
}

/**
 * Opens the built page.
 * options: viewport {width, height}; bridge (default true); dishOnMain (sets __SOLVANE_DISH_ON_MAIN);
 * clock (installs page.clock at time 0); manualFrames (rAF stepped by __stepFrames); colorScheme;
 * path (default "/"); init (extra init script function); transform (path, bytes) -> bytes, for the
 * benchmark's instrumentation only.
 */
async function openPage(options = {}) {
  const dir = pageDir();
  const b = await browser();
  const context = await b.newContext({
    viewport: options.viewport || { width: 415, height: 646 },
    deviceScaleFactor: options.deviceScaleFactor || 1,
    reducedMotion: options.reducedMotion || 'no-preference',
  });
  const page = await context.newPage();
  const consoleErrors = [];
  const consoleMessages = [];
  const pageErrors = [];
  const strayRequests = [];
  const served = [];
  page.on('console', (msg) => {
    const entry = { type: msg.type(), text: msg.text() };
    consoleMessages.push(entry);
    if (msg.type() === 'error') consoleErrors.push(entry.text);
  });
  page.on('pageerror', (err) => pageErrors.push(String(err && err.stack ? err.stack : err)));
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    if (!url.startsWith(ORIGIN + '/')) {
      strayRequests.push(url);
      await route.abort();
      return;
    }
    const p = resourcePath(url);
    served.push(p);
    const row = RESOURCES[p];
    if (!row) {
      await route.fulfill({ status: 404, body: 'not found' });
      return;
    }
    let body = fs.readFileSync(path.join(dir, row[0]));
    if (options.transform) body = options.transform(p, body);
    await route.fulfill({ status: 200, contentType: row[1], body });
  });
  if (options.clock) await page.clock.install({ time: 0 });
  await page.addInitScript(collectorScript);
  if (options.bridge !== false) await page.addInitScript(fakeBridgeScript);
  if (options.dishOnMain) {
    await page.addInitScript(() => {
      window.__SOLVANE_DISH_ON_MAIN = true;
    });
  }
  if (options.manualFrames) await page.addInitScript(manualFramesScript);
  if (options.init) await page.addInitScript(options.init);
  const response = await page.goto(ORIGIN + (options.path || '/'));
  return {
    page,
    context,
    response,
    consoleErrors,
    consoleMessages,
    pageErrors,
    strayRequests,
    served,
    /** Sends a native event the way JUCE does: the payload's JSON text into emitByBackend. */
    send: (name, payload) => page.evaluate(([n, text]) => window.__JUCE__.backend.emitByBackend(n, text), [name, JSON.stringify(payload)]),
    /** Sends raw JSON text as the payload's serialised form (for malformed-payload cases). */
    sendText: (name, text) => page.evaluate(([n, t]) => window.__JUCE__.backend.emitByBackend(n, t), [name, text]),
    emitted: () => page.evaluate(() => window.__emitted.slice()),
    clearEmitted: () => page.evaluate(() => (window.__emitted.length = 0)),
    csp: () => page.evaluate(() => window.__csp.slice()),
    stepFrames: (n, intervalMs = 1000 / 60) => page.evaluate(([k, iv]) => window.__stepFrames(k, iv), [n, intervalMs]),
    close: () => context.close(),
  };
}

/** Problems every test expects to be absent: page errors, CSP violations, requests off the page's origin. */
async function pageProblems(p) {
  const csp = await p.csp().catch(() => []);
  return { pageErrors: p.pageErrors, csp, stray: p.strayRequests };
}

module.exports = { openPage, closeBrowser, findChromium, pageDir, resourcePath, RESOURCES, ORIGIN, pageProblems };
