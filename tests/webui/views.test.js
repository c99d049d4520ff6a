// The pipette, chart and culture views in Chromium under a fake clock: paging and sorting, seen
// keys, species drags and drops, the discovery label queue with its specimen numbers, the chart's
// texts, and preset slot drags with their preview tokens.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./lib/harness');
const { withRevealedPage, rectOf, tap, events, named } = require('./lib/pointer');

test.after(closeBrowser);

const SHAPES = ['normal', 'spade', 'clover', 'heart', 'diamond', 'crown', 'gear', 'star', 'bolt', 'puzzle', 'bell', 'leaf', 'flower', 'controller', 'ribbon', 'moon'];
const COLORS = ['#FCD9EC', '#FDC58E', '#FCDA6F', '#A1F2BF', '#AFB5BE', '#A9D1FD', '#B8A1FB', '#FDB8C0'];
// Species in an order that is neither sort: colour-major from the last colour backwards.
const ALL_KEYS = COLORS.slice().reverse().flatMap((c) => SHAPES.map((s) => s + '|' + c));

const gridKeys = (p) => p.page.evaluate(() => Array.from(document.querySelectorAll('#pipette-grid .pipette-dish:not(.is-empty)'), (d) => d.dataset.key));
const indicator = (p) => p.page.evaluate(() => document.getElementById('pipette-page-indicator').textContent);

test('pipette: pages of twelve wrap around, sorting by colour puts the blob of the first colour first, shown keys become seen once', async () => {
  await withRevealedPage({}, async (p) => {
    const { clock } = p.page;
    const keys = ALL_KEYS.filter((k) => k.endsWith('#FDB8C0'))
      .concat(['moon|#FCD9EC', 'star|#FCD9EC', 'normal|#FCD9EC'])
      .concat(SHAPES.slice(0, 6).map((s) => s + '|#A1F2BF'));
    // Three unseen motif keys on the first page (by shape); everything else seen. Invalid keys are ignored.
    const unseen = ['spade|#FDB8C0', 'clover|#FDB8C0', 'heart|#FDB8C0'];
    await p.send('pipette', { discovered: keys.concat(['blob|#FDB8C0', 'spade|#fdb8c0', 'spade|#123456']), seen: keys.filter((k) => !unseen.includes(k)) });
    assert.equal(await p.page.evaluate(() => document.getElementById('btn-pipette').classList.contains('has-new')), true);
    await tap(p, '#btn-pipette');
    await clock.runFor(200);
    assert.deepEqual(named(await events(p), 'pipetteSeen'), [{ name: 'pipetteSeen', payload: { keys: unseen } }]);
    assert.equal(await indicator(p), '1 / 3');
    const first = await gridKeys(p);
    assert.equal(first.length, 12);
    assert.deepEqual(first.slice(0, 4), ['normal|#FCD9EC', 'normal|#A1F2BF', 'normal|#FDB8C0', 'spade|#A1F2BF']);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('#pipette-grid .has-new').length), 3);
    assert.equal(await p.page.evaluate(() => document.getElementById('btn-pipette').classList.contains('has-new')), false);
    await clock.runFor(2000);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('#pipette-grid .has-new').length), 0);

    await tap(p, '#pipette-prev');
    await clock.runFor(200);
    assert.equal(await indicator(p), '3 / 3');
    assert.equal((await gridKeys(p)).length, 1);
    await tap(p, '#pipette-next');
    await clock.runFor(200);
    assert.equal(await indicator(p), '1 / 3');
    await tap(p, '#btn-pipette-sort');
    await clock.runFor(200);
    const byColor = await gridKeys(p);
    assert.deepEqual(byColor.slice(0, 4), ['normal|#FCD9EC', 'star|#FCD9EC', 'moon|#FCD9EC', 'normal|#A1F2BF']);
    assert.equal(await indicator(p), '1 / 3');

    // A second opening reports nothing new.
    await tap(p, '#btn-pipette');
    await clock.runFor(200);
    await tap(p, '#btn-pipette');
    await clock.runFor(200);
    assert.equal(named(await events(p), 'pipetteSeen').length, 1);
  });
});

test('pipette: a press previews, a drag released in the dish after more than 10 px drops it there; outside or too short, nothing', async () => {
  await withRevealedPage({}, async (p) => {
    const { mouse, clock } = p.page;
    await p.send('pipette', { discovered: ['star|#A1F2BF'], seen: ['star|#A1F2BF'] });
    await tap(p, '#btn-pipette');
    await clock.runFor(200);
    const cell = await rectOf(p, '#pipette-grid .pipette-dish');
    const dish = await rectOf(p, '#petri-dish');
    const watched = ['pipettePreview', 'pipetteDrop'];
    const drag = async (points) => {
      await mouse.move(cell.cx, cell.cy);
      await mouse.down();
      for (const [x, y] of points) {
        await clock.runFor(16);
        await mouse.move(x, y);
      }
      await mouse.up();
    };

    await p.clearEmitted();
    await drag([[dish.cx, dish.cy + 60], [dish.cx + 30, dish.cy + 30]]);
    const seq = await events(p, watched);
    assert.deepEqual(seq[0], { name: 'pipettePreview', payload: { shape: 'star', color: '#A1F2BF', pan: 0 } });
    assert.equal(seq.length, 2);
    const drop = seq[1].payload;
    assert.deepEqual([drop.shape, drop.color], ['star', '#A1F2BF']);
    assert.ok(Math.abs(drop.x - 30 / (dish.width / 2)) < 1e-3 && Math.abs(drop.y - 30 / (dish.width / 2)) < 1e-3, JSON.stringify(drop));
    assert.ok(drop.vx > 0 && drop.vy < 0, JSON.stringify(drop));
    assert.ok(await p.page.evaluate(() => dropSplashUntil - performance.now() === 600));
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('.ground-drag-ghost').length), 0);

    // Just outside the dish circle (inside its square), and a move of only 10 px: no drop.
    await p.clearEmitted();
    const corner = (dish.width / 2) * 0.75;
    await drag([[dish.cx, dish.cy], [dish.cx - corner, dish.cy - corner]]);
    await drag([[cell.cx + 6, cell.cy + 8]]);
    const later = await events(p, watched);
    assert.deepEqual(later.map((e) => e.name), ['pipettePreview', 'pipettePreview']);
  });
});

test('pipette preview button: held it plays middle C, let go or with the mode closed under it, one "noteOff"', async () => {
  await withRevealedPage({}, async (p) => {
    const { mouse, clock } = p.page;
    await tap(p, '#btn-pipette');
    await clock.runFor(200);
    const b = await rectOf(p, '#btn-pipette-preview');
    await p.clearEmitted();
    await mouse.move(b.cx, b.cy);
    await mouse.down();
    await clock.runFor(300);
    await mouse.up();
    await clock.runFor(300);
    assert.deepEqual(await events(p, ['noteOn', 'noteOff']), [
      { name: 'noteOn', payload: { note: 60 } },
      { name: 'noteOff', payload: {} },
    ]);

    await p.clearEmitted();
    await mouse.down();
    await p.page.evaluate(() => tapModeButton('pipette'));
    assert.deepEqual(await events(p, ['noteOn', 'noteOff', 'pipetteMode']), [
      { name: 'noteOn', payload: { note: 60 } },
      { name: 'pipetteMode', payload: { on: false } },
      { name: 'noteOff', payload: {} },
    ]);
    await mouse.up();
    await clock.runFor(300);
    assert.equal(named(await events(p), 'noteOff').length, 1);
  });
});

test('discoveries: the first list never celebrates; later ones queue at most four labels behind the one shown, with specimen numbers', async () => {
  await withRevealedPage({}, async (p) => {
    const { clock } = p.page;
    const label = () =>
      p.page.evaluate(() => {
        const el = document.getElementById('specimen-label');
        return el.classList.contains('init-hidden') ? null : el.querySelector('.specimen-number').textContent + ' ' + el.querySelector('.specimen-name').textContent;
      });
    await p.send('pipette', { discovered: ['spade|#FCD9EC', 'normal|#A9D1FD'], seen: [] });
    await clock.runFor(300);
    assert.equal(await label(), null);
    const fresh = ['moon|#FDB8C0', 'crown|#FCDA6F', 'heart|#FDC58E', 'gear|#AFB5BE', 'bolt|#B8A1FB', 'leaf|#A1F2BF'];
    await p.send('pipette', { discovered: ['spade|#FCD9EC', 'normal|#A9D1FD', 'normal|#FCD9EC'].concat(fresh), seen: [] });
    assert.equal(await p.page.evaluate(() => document.getElementById('btn-pipette').classList.contains('discover-bump')), true);
    await clock.runFor(140);
    const shown = [await label()];
    for (let i = 0; i < 5; i++) {
      await clock.runFor(2730);
      shown.push(await label());
    }
    assert.deepEqual(shown, ['No.128 Moon', 'No.043 Crown', 'No.026 Heart', 'No.053 Gear', 'No.071 Bolt', null]);
    assert.equal(await p.page.evaluate(() => specimenNumber('nope|#FFFFFF')), '000');
  });
});

test('a discovery whose cell lives flies an orb from where the cell is drawn to the pipette button, and is announced when it lands', async () => {
  await withRevealedPage({}, async (p) => {
    // A crown (motif 4) of colour family 2, shade 0 ("#FCDA6F") at dish coordinates (0.5, -0.25).
    await p.send('cells', { cells: [9, 0.5, -0.25, 1, 2, 0, 4, 0, 0, 0, 0, 0, 0] });
    await p.send('pipette', { discovered: ['spade|#FCD9EC'], seen: ['spade|#FCD9EC'] });
    await p.send('pipette', { discovered: ['spade|#FCD9EC', 'crown|#FCDA6F'], seen: ['spade|#FCD9EC'] });
    const orb = await p.page.evaluate(() => {
      const el = document.querySelector('.petri-dish-wrapper .discovery-orb');
      const frames = el.getAnimations()[0].effect.getKeyframes();
      const well = document.querySelector('.well-pipette');
      return {
        first: frames[0].transform,
        last: frames[frames.length - 1].transform,
        count: frames.length,
        end: [well.offsetLeft + well.offsetWidth / 2 + 6, well.offsetTop + well.offsetHeight / 2 - 6],
        pending: Array.from(pendingOrbKeys),
        badge: document.getElementById('btn-pipette').classList.contains('has-new'),
        label: document.getElementById('specimen-label').classList.contains('init-hidden'),
      };
    });
    // The cell is drawn at (150 + 135 x, 150 + 135 y) dish canvas units; the dish shows 300 units in 240 px.
    assert.equal(orb.first, 'translate(174px, 93px) scale(0)');
    assert.equal(orb.last, 'translate(' + orb.end[0] + 'px, ' + orb.end[1] + 'px) scale(0)');
    assert.equal(orb.count, 3 + 16);
    assert.deepEqual([orb.pending, orb.badge, orb.label], [['crown|#FCDA6F'], false, true]);
    // The finish event comes with the browser's next real frame, whatever the page's clock says.
    await p.page.evaluate(
      () =>
        new Promise((landed) => {
          const flight = document.querySelector('.discovery-orb').getAnimations()[0];
          flight.addEventListener('finish', () => landed(), { once: true });
          flight.finish();
        }),
    );
    await p.page.clock.runFor(200);
    assert.deepEqual(
      await p.page.evaluate(() => [Array.from(pendingOrbKeys), document.getElementById('btn-pipette').classList.contains('has-new'), document.querySelector('#specimen-label .specimen-number').textContent, !!document.querySelector('.discovery-orb')]),
      [[], true, 'No.043', false],
    );
  });
});

test('chart: "??" before any statistics, then hours and minutes, newborn cells and the discovered count', async () => {
  await withRevealedPage({}, async (p) => {
    const { clock } = p.page;
    const texts = () => p.page.evaluate(() => ['stat-incubation', 'stat-spawn', 'stat-discover'].map((id) => document.getElementById(id).textContent));
    await p.send('pipette', { discovered: ALL_KEYS.slice(0, 12), seen: [] });
    await tap(p, '#btn-chart');
    await clock.runFor(200);
    assert.deepEqual(await texts(), ['??', '??', '??']);
    await p.send('stats', { incubation: 3725.9, spawn: 42 });
    assert.deepEqual(await texts(), ['1h2m', '42', '12 / ??']);
    await p.send('pipette', { discovered: ALL_KEYS.slice(0, 13), seen: [] });
    assert.deepEqual(await texts(), ['1h2m', '42', '13 / ??']);
  });
});

test('culture: a slot dragged to the bin clears it, to the dish recalls it, the dish dragged to a slot saves there; each press previews with a new token', async () => {
  await withRevealedPage({}, async (p) => {
    const { mouse, clock } = p.page;
    const cells = [{ x: 0.2, y: -0.1, mass: 1.2, color: '#FCDA6F' }, { x: 5, y: 0, mass: 'x' }, { x: -0.3, y: 0.4, mass: 0.5, color: 'red' }];
    await p.send('presets', { enabled: true, slots: [null, null, null, { cells }] });
    await p.send('cells', { cells: [7, 0.1, 0.1, 1, 2, 0, 3, 0, 0, 0, 0, 0, 0] });
    await tap(p, '#btn-culture');
    await clock.runFor(200);
    assert.deepEqual(
      await p.page.evaluate(() => [document.body.classList.contains('culture-mode'), document.querySelectorAll('#preset-slot-3 .preset-mini-cell').length, presetSlotData[3].cells[1].color]),
      [true, 2, '#A9D1FD'],
    );
    const watched = ['presetPreview', 'presetPreviewStop', 'presetSave', 'presetRecall', 'presetClear', 'stirring', 'stir'];
    const drag = async (from, to) => {
      await mouse.move(from.cx, from.cy);
      await mouse.down();
      await mouse.move((from.cx + to.cx) / 2, (from.cy + to.cy) / 2, { steps: 3 });
      await mouse.move(to.cx, to.cy, { steps: 3 });
      await mouse.up();
    };
    const slot3 = await rectOf(p, '#preset-slot-3');
    const slot5 = await rectOf(p, '#preset-slot-5');
    const bin = await rectOf(p, '#preset-clear-zone');
    const dish = await rectOf(p, '#petri-dish');

    await p.clearEmitted();
    await drag(slot3, bin);
    assert.deepEqual(await events(p, watched), [
      { name: 'presetPreview', payload: { slot: 3, note: 60, token: 1 } },
      { name: 'presetPreviewStop', payload: { token: 1 } },
      { name: 'presetClear', payload: { slot: 3 } },
    ]);

    await p.clearEmitted();
    await drag(slot3, dish);
    assert.deepEqual(await events(p, watched), [
      { name: 'presetPreview', payload: { slot: 3, note: 60, token: 2 } },
      { name: 'presetPreviewStop', payload: { token: 2 } },
      { name: 'presetRecall', payload: { slot: 3 } },
    ]);
    assert.equal(await p.page.evaluate(() => recallQuietUntil - performance.now()), 1500);

    // A short press is a preview while held; an empty slot does nothing.
    await p.clearEmitted();
    await mouse.move(slot3.cx, slot3.cy);
    await mouse.down();
    await clock.runFor(300);
    await mouse.up();
    await tap(p, '#preset-slot-0');
    assert.deepEqual(await events(p, watched), [
      { name: 'presetPreview', payload: { slot: 3, note: 60, token: 3 } },
      { name: 'presetPreviewStop', payload: { token: 3 } },
    ]);

    // The dish picked up in the culture view is not stirred; dropped on slot 5 it saves there.
    await p.clearEmitted();
    await drag(dish, slot5);
    assert.deepEqual(await events(p, watched), [{ name: 'presetSave', payload: { slot: 5 } }]);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('.preset-drag-ghost').length), 0);
    const saved = [{ x: 0.1, y: 0.1, mass: 1, color: '#FCDA6F' }];
    await p.send('presets', { enabled: true, slots: [null, null, null, { cells }, null, { cells: saved }] });
    assert.equal(await p.page.evaluate(() => document.querySelector('#preset-slot-5 .preset-dish-cells').classList.contains('is-saved')), true);
    await clock.runFor(900);
    assert.equal(await p.page.evaluate(() => document.querySelector('#preset-slot-5 .preset-dish-cells').classList.contains('is-saved')), false);

    // Closing the view mid-press stops the preview.
    await p.clearEmitted();
    await mouse.move(slot3.cx, slot3.cy);
    await mouse.down();
    await p.page.evaluate(() => tapModeButton('culture'));
    await mouse.up();
    assert.deepEqual(await events(p, watched), [
      { name: 'presetPreview', payload: { slot: 3, note: 60, token: 4 } },
      { name: 'presetPreviewStop', payload: { token: 4 } },
    ]);
  });
});
