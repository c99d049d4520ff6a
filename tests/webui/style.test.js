// The style sheet in Chromium: the design box's outline at scale 1, the font and textures it uses,
// reduced motion, the theme switch that turns transitions off, and a picture of every page and
// mode in both themes (written beside the built page for a person to look at).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { closeBrowser, pageDir } = require('./lib/harness');
const { withRevealedPage, tap } = require('./lib/pointer');

test.after(closeBrowser);

// Layout snaps to 1/64 px.
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.02, what + ': ' + a + ' != ' + b);
const nearAll = (a, b, what) => {
  assert.equal(a.length, b.length, what);
  a.forEach((v, i) => (Array.isArray(v) ? nearAll(v, b[i], what + '[' + i + ']') : near(v, b[i], what + '[' + i + ']')));
};

test('the design box at scale 1: dish, wells, banks and keyboard where the layout puts them', async () => {
  await withRevealedPage({ viewport: { width: 826, height: 1226 } }, async (p) => {
    const m = await p.page.evaluate(() => {
      const r = (s) => document.querySelector(s).getBoundingClientRect();
      const box = r('.app-container');
      const wrap = r('.petri-dish-wrapper');
      const anchor = r('#freeze-panel');
      return {
        box: [box.width, box.height],
        dish: [r('#petri-dish').width, r('#petri-dish').height, getComputedStyle(document.getElementById('petri-dish')).borderTopLeftRadius],
        wrapperTop: wrap.top - box.top,
        wells: Array.from(document.querySelectorAll('.fader-button-well'), (w) => {
          const b = w.getBoundingClientRect();
          return [b.width, b.height, b.left - wrap.left, b.top - wrap.top];
        }),
        modeBtn: r('#btn-pipette').width,
        cornerBtn: r('#btn-chart').width,
        lever: [r('#arc-slot .reroll-groove').left - wrap.left, r('#arc-slot .reroll-groove').top - wrap.top, r('#arc-slot .reroll-groove').width, r('#arc-slot .reroll-groove').height, r('#arc-slot .reroll-thumb').width],
        theme: [r('#btn-theme .theme-slider-groove').left - wrap.left, r('#btn-theme .theme-slider-groove').top - wrap.top, r('#btn-theme .theme-slider-thumb').left - wrap.left],
        logo: [r('#app-logo').left - wrap.left, r('#app-logo').top - wrap.top, r('#app-logo').width],
        label: [r('#specimen-label').left - wrap.left, r('#specimen-label').top - wrap.top, r('#specimen-label').width, r('#specimen-label').height],
        scope: [r('.scope-board').width, r('.scope-board').height, r('.scope-board').top + r('.scope-board').height / 2 - anchor.top],
        white: Array.from(document.querySelectorAll('.key-white'), (k) => k.getBoundingClientRect().width),
        black: Array.from(document.querySelectorAll('.key-black'), (k) => [k.getBoundingClientRect().width, k.getBoundingClientRect().height]),
        keyboard: [r('#keyboard').width, r('#keyboard').height, box.bottom - r('#keyboard').bottom],
      };
    });
    assert.deepEqual(m.box, [413, 613]);
    assert.deepEqual(m.dish, [240, 240, '50%']);
    near(m.wrapperTop, 57, 'wrapper from the top');
    // pipette, beaker, flask, chart, culture
    nearAll(m.wells, [
      [55, 55, -47, 6.5],
      [55, 55, -71, 92.5],
      [55, 55, -47, 178.5],
      [55, 55, 232, 6.5],
      [55, 55, 232, 178.5],
    ], 'wells');
    nearAll([m.modeBtn, m.cornerBtn], [50, 55], 'buttons');
    nearAll(m.lever, [256, 92.5, 55, 70.5, 51], 'lever');
    nearAll(m.theme, [246, -57, 263], 'theme slider');
    nearAll(m.logo, [70.815, -48, 98.37], 'wordmark');
    nearAll(m.label, [-71, -57, 108, 47.5], 'specimen label');
    nearAll(m.scope, [300, 142, 87], 'scope board');
    for (const w of m.white) near(w, 42.857, 'white key');
    for (const [w, h] of m.black) {
      near(w, 25.717, 'black key');
      near(h, 84, 'black key height');
    }
    nearAll(m.keyboard.slice(0, 2), [300, 140], 'keyboard');
  });
});

test('the Outfit font is loaded from the page and the textures are served as PNG, the dark ones in the dark theme', async () => {
  await withRevealedPage({}, async (p) => {
    const out = await p.page.evaluate(async () => {
      await document.fonts.load('400 16px Outfit');
      await document.fonts.ready;
      const types = [];
      for (const f of ['anodizeGrain.png', 'anodizeGrainDark.png', 'anodizeGrainRecess.png', 'anodizeGrainRecessDark.png']) {
        const r = await fetch(f);
        types.push(r.headers.get('content-type'));
      }
      const recess = () => getComputedStyle(document.querySelector('.petri-dish-rim-face')).backgroundImage;
      const light = recess();
      setTheme(0);
      const dark = recess();
      return { font: document.fonts.check('16px Outfit'), faces: Array.from(document.fonts).filter((f) => f.family.replace(/"/g, '') === 'Outfit' && f.status === 'loaded').length, types, light, dark };
    });
    assert.equal(out.font, true);
    assert.equal(out.faces, 1);
    assert.deepEqual(out.types, ['image/png', 'image/png', 'image/png', 'image/png']);
    assert.match(out.light, /anodizeGrainRecess\.png/);
    assert.match(out.dark, /anodizeGrainRecessDark\.png/);
  });
});

test('with reduced motion the pipette cells stand still and ripples do not show; without it they move', async () => {
  for (const reducedMotion of ['reduce', 'no-preference']) {
    await withRevealedPage({ reducedMotion }, async (p) => {
      await p.send('pipette', { discovered: ['star|#A1F2BF', 'moon|#A9D1FD'], seen: [] });
      await tap(p, '#btn-pipette');
      await p.page.clock.runFor(200);
      await tap(p, '#pipette-grid .pipette-dish');
      const out = await p.page.evaluate(() => ({
        drift: getComputedStyle(document.querySelector('#pipette-grid .pipette-cell')).animationName,
        ripple: getComputedStyle(document.querySelector('.pipette-ripple')).display,
        jitter: getComputedStyle(document.querySelector('#scope-wave')).animationName,
      }));
      if (reducedMotion === 'reduce') assert.deepEqual(out, { drift: 'none', ripple: 'none', jitter: 'none' });
      else assert.deepEqual(out, { drift: 'pipetteDrift', ripple: 'block', jitter: 'screenBeamJitterA' });
    });
  }
});

test('a theme switch turns every transition off until the thumb arrives, then the dish fades as before', async () => {
  await withRevealedPage({}, async (p) => {
    const durations = () =>
      p.page.evaluate(() => ['#petri-dish', '.petri-dish-rim-face', '#keyboard', '.fader-button-well', '#btn-pipette'].map((s) => getComputedStyle(document.querySelector(s)).transitionDuration.split(', ')[0]));
    await tap(p, '#btn-theme .theme-slider-thumb');
    await p.page.clock.runFor(50);
    assert.deepEqual(await durations(), ['0s', '0s', '0s', '0s', '0s']);
    await p.page.clock.runFor(400);
    assert.deepEqual(await durations(), ['0.25s', '0.25s', '0.15s', '0.15s', '0.15s']);
  });
});

test('pictures of every page and mode in both themes', async () => {
  const dir = path.join(pageDir(), '..', 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  await withRevealedPage({}, async (p) => {
    const cells = [];
    [[0.1, 0.2, 1.2, 0, 0, -1], [-0.4, -0.3, 1, 1, 0, 0], [0.5, -0.2, 1.4, 2, 0, 4], [-0.2, 0.5, 0.8, 3, 0, 7]].forEach(([x, y, m, f, s, mo], i) =>
      cells.push(i + 1, x, y, m, f, s, mo, 0.5, 0, 0, 0, 0, 0),
    );
    await p.send('cells', { cells });
    await p.send('pipette', { discovered: ['normal|#A9D1FD', 'spade|#FCD9EC', 'crown|#FCDA6F', 'moon|#B8A1FB', 'star|#A1F2BF'], seen: [] });
    await p.send('presets', { enabled: true, slots: [{ cells: [{ x: 0, y: 0, mass: 1, color: '#FCD9EC' }] }] });
    await p.send('stats', { incubation: 3725, spawn: 42 });
    await p.send('fx', { filter: 0.6, chorus: 0.3, sub: 1, delay: 1 });
    const views = [
      ['scope', () => showPage('scope')],
      ['beaker', () => showPage('beaker')],
      ['flask', () => showPage('ground')],
      ['pipette', () => openMode('pipette')],
      ['chart', () => openMode('chart')],
      ['culture', () => openMode('culture')],
    ];
    const sizes = {};
    for (const [theme, value] of [['light', 1], ['dark', 0]]) {
      await p.page.evaluate((v) => setTheme(v), value);
      for (const [name, show] of views) {
        await p.page.evaluate(show);
        await p.page.clock.runFor(300);
        // The fades run on the compositor's own time.
        await new Promise((r) => setTimeout(r, 350));
        const file = path.join(dir, theme + '-' + name + '.png');
        const png = await p.page.screenshot({ path: file });
        sizes[theme + '-' + name] = png.length;
      }
    }
    for (const [name] of views) assert.notEqual(sizes['light-' + name], sizes['dark-' + name], name);
  });
});
