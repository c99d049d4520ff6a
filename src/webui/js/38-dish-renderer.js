// The cell scene: blob and motif cells drawn from the native cell records, with their glide between
// messages, floor shadows, voice glow and dark-theme halos, bridges between close cells and the baked
// rim light of the motifs. Self-contained: it is shipped to the worker as source text, so everything
// it uses arrives in env (constants, the context cctx, the style st and the canvas maker makeCanvas).
function createCellScene(env) {
  const ctx = env.cctx;
  const st = env.st;
  const makeCanvas = env.makeCanvas;
  const C = env.CANVAS_SIZE / 2;
  const SPAN = C * env.DISH_COORD_SCALE;
  const STRIDE = env.CELL_STRIDE;
  const NPTS = env.CELL_POINTS;
  const MOTIF_IDS = env.MOTIF_IDS;
  const SHAPES = env.MOTIF_SHAPES;
  const MOTIF_SCALE = env.MOTIF_SCALE;
  const RIM_WIDTH = env.CELL_RIM_WIDTH;
  const RIM_LIGHT = env.CELL_RIM_LIGHT_OUTER;
  const RIM_SHADE = env.CELL_RIM_SHADE_OUTER;
  const DPR = env.CANVAS_DPR || 1;
  const INTERP_FIELDS = [1, 2, 3, 7, 8, 9, 10, 11];
  const TAU = Math.PI * 2;
  const RIM_DIRECTIONS = 16;
  const SPRITE_CELL = Math.max(32, Math.round(96 * DPR));
  const SPRITE_MIN = -10;
  const SPRITE_SPAN = 120;
  const GLOW_CACHE_MAX = 48;

  const hash01 = (n) => {
    let e = Math.imul((2654435769 ^ n) >>> 0, 2246822507);
    e ^= e >>> 13;
    e = Math.imul(e, 3266489909);
    e ^= e >>> 16;
    return (e >>> 0) / 4294967296;
  };
  const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);
  const cellRadiusPx = (mass) => 4 + 3.5 * mass;
  const hexRgb = (hex) => {
    const h = String(hex).replace('#', '');
    return [parseInt(h.slice(0, 2), 16) || 0, parseInt(h.slice(2, 4), 16) || 0, parseInt(h.slice(4, 6), 16) || 0];
  };
  const rgbText = (c, a) => 'rgba(' + Math.round(c[0]) + ', ' + Math.round(c[1]) + ', ' + Math.round(c[2]) + ', ' + a + ')';

  // Path2D per shape part, made once.
  const shapePaths = {};
  for (const name in SHAPES) {
    shapePaths[name] = SHAPES[name].parts.map((p) => ({ path: new Path2D(p.d), sw: p.sw, stroke: !!p.stroke, evenodd: !!p.evenodd }));
  }
  const shapeName = (motif) => (motif >= 0 ? MOTIF_IDS[Math.round(motif)] : 'normal');

  function traceShape(c, name, color) {
    const parts = shapePaths[name];
    if (!parts) return false;
    c.fillStyle = color;
    c.strokeStyle = color;
    c.lineJoin = 'round';
    c.lineCap = 'round';
    for (const p of parts) {
      if (!p.stroke) c.fill(p.path, p.evenodd ? 'evenodd' : 'nonzero');
      if (p.sw > 0) {
        c.lineWidth = p.sw;
        c.stroke(p.path);
      }
    }
    return true;
  }

  // Interpolation between messages.
  let target = [];
  let drawn = [];
  let start = null;
  let messageTime = 0;
  let messageInterval = 1 / 30;
  let hasMessage = false;

  function setCells(records, timeSec) {
    const T = timeSec;
    const recs = [];
    for (let i = 0; i + STRIDE <= records.length; i += STRIDE) recs.push(records.slice(i, i + STRIDE));
    start = null;
    if (env.CELL_INTERPOLATE && hasMessage && target.length) {
      const dt = T - messageTime;
      if (dt > 0.005 && dt < 0.2) {
        messageInterval += 0.2 * (dt - messageInterval);
        start = new Map();
        for (const r of target) start.set(r[0], r);
      }
    }
    target = recs;
    drawn = recs;
    messageTime = T;
    hasMessage = true;
  }

  function advance(timeSec) {
    bakedThisFrame = false;
    if (!start) {
      drawn = target;
      return;
    }
    const e = clamp01((timeSec - messageTime) / messageInterval);
    if (e >= 1) {
      start = null;
      drawn = target;
      return;
    }
    drawn = target.map((r) => {
      const s = start.get(r[0]);
      if (!s) return r;
      const out = r.slice();
      for (const f of INTERP_FIELDS) out[f] = s[f] + (r[f] - s[f]) * e;
      return out;
    });
  }

  // Per-cell drawing state, by id.
  const states = new Map();
  function stateOf(id) {
    let s = states.get(id);
    if (!s) {
      const phi = TAU * hash01(13 * id + 5);
      const offsets = new Float64Array(NPTS);
      for (let k = 0; k < NPTS; k++) {
        const th = (TAU * k) / NPTS;
        offsets[k] = 1 + 0.03 * Math.sin(2 * th + phi) + 0.02 * Math.cos(3 * th);
      }
      s = { offsets, fadeIn: 0, sing: 0, pts: new Float64Array(NPTS * 2) };
      states.set(id, s);
    }
    return s;
  }

  function cellColor(rec) {
    const pal = st.palette || [];
    const row = pal[Math.trunc(rec[4])] || pal[0];
    const hex = (row && row[Math.trunc(rec[5])]) || '#A7D1FF';
    const flash = rec[11];
    const rgb = hexRgb(hex);
    if (flash > 0) {
      const f = Math.min(1, flash);
      for (let i = 0; i < 3; i++) rgb[i] = rgb[i] + (255 - rgb[i]) * f;
    }
    return { rgb, whitened: flash > 0 };
  }

  // Floor shadow sprite, tinted to the theme's shadow colour.
  let shadowSprite = null;
  function makeShadowSprite() {
    const size = 64;
    const c = makeCanvas(size * 2, size * 2);
    const g = c.getContext('2d');
    const base = st.dark ? 0.45 : 0.3;
    const sd = hexRgb(st.shadowDark || '#808ead');
    const grad = g.createRadialGradient(size, size, 0, size, size, size);
    grad.addColorStop(0, rgbText([0, 0, 0], base));
    grad.addColorStop(0.5, rgbText([0, 0, 0], base * 0.7));
    grad.addColorStop(1, rgbText([0, 0, 0], 0));
    g.fillStyle = grad;
    g.fillRect(0, 0, size * 2, size * 2);
    g.globalCompositeOperation = 'source-atop';
    g.fillStyle = rgbText(sd, 1);
    g.fillRect(0, 0, size * 2, size * 2);
    shadowSprite = c;
  }

  function clipLiquid(radius) {
    ctx.beginPath();
    ctx.arc(C, C, radius, 0, TAU);
    ctx.clip();
  }

  const posOf = (rec) => [C + SPAN * rec[1], C + SPAN * rec[2]];

  function floorShadows() {
    if (!shadowSprite) makeShadowSprite();
    ctx.save();
    clipLiquid(133);
    for (const rec of drawn) {
      const s = stateOf(rec[0]);
      const fade = rec[10];
      const v = s.fadeIn * (1 - fade);
      if (v <= 0.01) continue;
      const [x, y] = posOf(rec);
      const half = cellRadiusPx(rec[3]) * (rec[6] >= 0 ? 1.6 : 1) * 1.3 * (1 - fade);
      ctx.globalAlpha = v;
      ctx.drawImage(shadowSprite, x + 7 * st.lightDx - half, y + 7 * st.lightDy - half, half * 2, half * 2);
    }
    ctx.restore();
  }

  // Voice levels by cell id: -40 dB is silence, -10 dB full.
  let levels = new Map();
  function setVoices(pairs) {
    const next = new Map();
    for (let i = 0; i + 1 < pairs.length; i += 2) {
      const peak = pairs[i + 1];
      if (!(peak > 0)) continue;
      const level = (20 * Math.log10(peak) + 40) / 30;
      if (level > 0) next.set(pairs[i], Math.min(1, level));
    }
    levels = next;
  }

  function halos(radius, timeSec, dtSec) {
    const rise = 1 - Math.exp(-dtSec / 0.03);
    const fall = 1 - Math.exp(-dtSec / 0.22);
    for (const rec of drawn) {
      const s = stateOf(rec[0]);
      const level = levels.get(rec[0]) || 0;
      s.sing += (level - s.sing) * (level > s.sing ? rise : fall);
      if (s.sing < 0.002) s.sing = 0;
    }
    if (!st.dark) return;
    ctx.save();
    clipLiquid(env.DISH_INNER_RADIUS_PX);
    for (const rec of drawn) {
      const s = stateOf(rec[0]);
      let g = 0.32 + 0.2 * Math.sin(1.1 * timeSec + TAU * hash01(7 * rec[0] + 3));
      g *= s.fadeIn * (1 - rec[10]);
      if (g <= 0.01) continue;
      const [x, y] = posOf(rec);
      const R = cellRadiusPx(rec[3]) * (rec[6] >= 0 ? 0.96 : 1) * (1.6 + 1.6 * g) + 4;
      const { rgb } = cellColor(rec);
      const grad = ctx.createRadialGradient(x, y, 0, x, y, R);
      grad.addColorStop(0, rgbText(rgb, 1));
      grad.addColorStop(1, rgbText(rgb, 0));
      ctx.globalAlpha = Math.min(1, 0.8 * g);
      ctx.fillStyle = grad;
      ctx.beginPath();
      ctx.arc(x, y, R, 0, TAU);
      ctx.fill();
    }
    ctx.restore();
  }

  // Motif outline extents, measured once per shape from a rendering.
  const extentCache = new Map();
  const outerRadius = new Map();
  function motifExtentRatio(motif) {
    const name = typeof motif === 'string' ? motif : shapeName(motif);
    if (extentCache.has(name)) return extentCache.get(name);
    const shape = SHAPES[name];
    if (!shape) {
      extentCache.set(name, 1.1);
      return 1.1;
    }
    const c = makeCanvas(160, 160);
    const g = c.getContext('2d');
    g.setTransform(1.2, 0, 0, 1.2, 20, 20);
    traceShape(g, name, '#ffffff');
    let maxD = 0;
    const img = g.getImageData(0, 0, 160, 160);
    const data = img && img.data;
    if (data) {
      for (let y = 0; y < 160; y++) {
        for (let x = 0; x < 160; x++) {
          if (data[(y * 160 + x) * 4 + 3] >= 8) {
            const d = Math.hypot(x + 0.5 - 80, y + 0.5 - 80);
            if (d > maxD) maxD = d;
          }
        }
      }
    }
    const R = maxD / 1.2;
    outerRadius.set(name, R);
    const ratio = (R / 50) * MOTIF_SCALE * (shape.size || 1);
    extentCache.set(name, ratio);
    return ratio;
  }

  // Rim light sprites: per motif a 4 x 4 sheet of 16 light directions.
  const sheets = new Map();
  let bakedThisFrame = false;
  function sheetOf(name) {
    let s = sheets.get(name);
    if (!s) {
      s = { canvas: makeCanvas(SPRITE_CELL * 4, SPRITE_CELL * 4), baked: new Array(RIM_DIRECTIONS).fill(false) };
      sheets.set(name, s);
    }
    return s;
  }

  function bakeRimDirection(name, k) {
    const sheet = sheetOf(name);
    if (sheet.baked[k] || !SHAPES[name]) return;
    motifExtentRatio(name);
    const R = outerRadius.get(name) || 45;
    const o = (R / 1.05) * RIM_WIDTH * Math.SQRT2;
    const th = (TAU * k) / RIM_DIRECTIONS;
    const dx = Math.cos(th);
    const dy = Math.sin(th);
    const scale = SPRITE_CELL / SPRITE_SPAN;
    const tmp = makeCanvas(SPRITE_CELL, SPRITE_CELL);
    const t = tmp.getContext('2d');
    const sg = sheet.canvas.getContext('2d');
    const passes = [
      ['rgba(255, 255, 255, 0.18)', -1],
      ['rgba(0, 0, 0, 0.115)', 1],
    ];
    for (const [color, sign] of passes) {
      for (const f of [1, 0.5]) {
        t.setTransform(1, 0, 0, 1, 0, 0);
        t.globalCompositeOperation = 'source-over';
        t.clearRect(0, 0, SPRITE_CELL, SPRITE_CELL);
        t.setTransform(scale, 0, 0, scale, -SPRITE_MIN * scale, -SPRITE_MIN * scale);
        traceShape(t, name, color);
        t.globalCompositeOperation = 'destination-out';
        t.translate(sign * dx * o * f, sign * dy * o * f);
        traceShape(t, name, '#000');
        sg.drawImage(tmp, (k % 4) * SPRITE_CELL, Math.floor(k / 4) * SPRITE_CELL);
      }
    }
    sheet.baked[k] = true;
  }

  function drawRimSprite(name, phase, alpha) {
    const sheet = sheetOf(name);
    let d = (((st.lightToward - phase) / TAU) * RIM_DIRECTIONS) % RIM_DIRECTIONS;
    if (d < 0) d += RIM_DIRECTIONS;
    const k0 = Math.floor(d) % RIM_DIRECTIONS;
    const k1 = (k0 + 1) % RIM_DIRECTIONS;
    const frac = d - Math.floor(d);
    if (!bakedThisFrame && (!sheet.baked[k0] || !sheet.baked[k1])) {
      bakedThisFrame = true;
      bakeRimDirection(name, sheet.baked[k0] ? k1 : k0);
    }
    const draw = (k, a) => {
      if (a <= 0) return;
      ctx.globalAlpha = alpha * a;
      ctx.drawImage(sheet.canvas, (k % 4) * SPRITE_CELL, Math.floor(k / 4) * SPRITE_CELL, SPRITE_CELL, SPRITE_CELL, SPRITE_MIN, SPRITE_MIN, SPRITE_SPAN, SPRITE_SPAN);
    };
    if (sheet.baked[k0] && sheet.baked[k1]) {
      draw(k0, 1 - frac);
      draw(k1, frac);
    } else if (sheet.baked[k0]) {
      draw(k0, 1);
    } else if (sheet.baked[k1]) {
      draw(k1, 1);
    }
  }

  let prebakeTimer = 0;
  function prebake() {
    if (prebakeTimer) return;
    const queue = [];
    for (const name of MOTIF_IDS) for (let k = 0; k < RIM_DIRECTIONS; k++) queue.push([name, k]);
    prebakeTimer = setInterval(() => {
      while (queue.length) {
        const [name, k] = queue.shift();
        if (!sheetOf(name).baked[k]) {
          bakeRimDirection(name, k);
          return;
        }
      }
      clearInterval(prebakeTimer);
    }, 50);
  }

  // Blob glow sprites, cached per colour.
  const glowCache = new Map();
  let whitenedGlow = null;
  function glowSprite(rgb, whitened) {
    const key = rgb.map(Math.round).join(',');
    if (whitened && whitenedGlow && whitenedGlow.key === key) return whitenedGlow.canvas;
    if (!whitened && glowCache.has(key)) return glowCache.get(key);
    const size = 64;
    const c = makeCanvas(size, size);
    const g = c.getContext('2d');
    const grad = g.createRadialGradient(size / 2, size / 2, 0, size / 2, size / 2, size / 2);
    grad.addColorStop(0, rgbText(rgb, 1));
    grad.addColorStop(0.6, rgbText(rgb, 0.5));
    grad.addColorStop(1, rgbText(rgb, 0));
    g.fillStyle = grad;
    g.fillRect(0, 0, size, size);
    if (whitened) {
      whitenedGlow = { key, canvas: c };
    } else {
      if (glowCache.size >= GLOW_CACHE_MAX) glowCache.clear();
      glowCache.set(key, c);
    }
    return c;
  }

  // Squash near the rim and stretch along the velocity.
  function squashAndStretch(rec, x, y, r, shake) {
    const v = Math.hypot(rec[8], rec[9]);
    const maxStretch = 1 + Math.min(0.6, 25 * v);
    const E = rec[6] >= 0 ? Math.max(r + 3, r * motifExtentRatio(rec[6])) : Math.max(r + 3, r * (1.1 + 0.25 * shake));
    const l = (133 - Math.hypot(x - C, y - C)) / E;
    const stretch = Math.min(maxStretch, Math.max(1, l));
    const scale = Math.max(0, Math.min(1, l));
    return { stretch, scale, angle: Math.atan2(rec[9], rec[8]) };
  }

  function strokeBlobRim(pts, r) {
    const w = RIM_WIDTH * Math.SQRT2 * r;
    const k = (r - w / 2) / r;
    ctx.save();
    ctx.scale(k, k);
    const lx = st.lightDx * r;
    const ly = st.lightDy * r;
    const grad = ctx.createLinearGradient(-lx, -ly, lx, ly);
    grad.addColorStop(0, 'rgba(255, 255, 255, ' + RIM_LIGHT + ')');
    grad.addColorStop(0.5, 'rgba(255, 255, 255, 0)');
    grad.addColorStop(0.5, 'rgba(0, 0, 0, 0)');
    grad.addColorStop(1, 'rgba(0, 0, 0, ' + RIM_SHADE + ')');
    ctx.strokeStyle = grad;
    ctx.lineWidth = w / k;
    traceBlob(pts);
    ctx.stroke();
    ctx.restore();
  }

  function traceBlob(pts) {
    const n = NPTS;
    ctx.beginPath();
    const mx = (pts[(n - 1) * 2] + pts[0]) / 2;
    const my = (pts[(n - 1) * 2 + 1] + pts[1]) / 2;
    ctx.moveTo(mx, my);
    for (let k = 0; k < n; k++) {
      const j = (k + 1) % n;
      ctx.quadraticCurveTo(pts[k * 2], pts[k * 2 + 1], (pts[k * 2] + pts[j * 2]) / 2, (pts[k * 2 + 1] + pts[j * 2 + 1]) / 2);
    }
    ctx.closePath();
  }

  function drawBlob(s, rec, r, rgb, whitened, t, shake) {
    const glowR = r + 3;
    ctx.drawImage(glowSprite(rgb, whitened), -glowR, -glowR, glowR * 2, glowR * 2);
    const phase = rec[7];
    for (let k = 0; k < NPTS; k++) {
      const a = (TAU * k) / NPTS + phase;
      const rr = r * (s.offsets[k] + 0.05 * Math.sin(1.5 * t + 2 * a) + (k % 2 === 0 ? 0.25 * shake : -0.1 * shake));
      s.pts[k * 2] = Math.cos(a) * rr;
      s.pts[k * 2 + 1] = Math.sin(a) * rr;
    }
    ctx.fillStyle = rgbText(rgb, 1);
    traceBlob(s.pts);
    ctx.fill();
    strokeBlobRim(s.pts, r);
    const a0 = ctx.globalAlpha;
    ctx.globalAlpha = a0 * (0.5 + 0.4 * s.sing);
    ctx.fillStyle = '#ffffff';
    ctx.beginPath();
    ctx.arc(0, 0, 0.3 * r, 0, TAU);
    ctx.fill();
    ctx.globalAlpha = a0;
  }

  function drawMotifCell(s, rec, r, rgb, whitened) {
    const name = shapeName(rec[6]);
    const shape = SHAPES[name];
    if (!shape || name === 'normal') return;
    const glowR = r + 3;
    ctx.drawImage(glowSprite(rgb, whitened), -glowR, -glowR, glowR * 2, glowR * 2);
    const size = shape.size || 1;
    const k = (2 * r * MOTIF_SCALE * size) / 100;
    const a0 = ctx.globalAlpha;
    ctx.save();
    ctx.rotate(rec[7]);
    ctx.scale(k, k);
    ctx.translate(-50, -50);
    traceShape(ctx, name, rgbText(rgb, 1));
    drawRimSprite(name, rec[7], a0);
    const core = shape.core || [50, 50];
    ctx.globalAlpha = a0 * (0.5 + 0.4 * s.sing);
    ctx.fillStyle = '#ffffff';
    ctx.beginPath();
    ctx.arc(core[0], core[1], 9.375, 0, TAU);
    ctx.fill();
    ctx.restore();
    ctx.globalAlpha = a0;
  }

  function cells(radius, timeSec, dtSec) {
    const shake = st.shake || 0;
    for (const rec of drawn) {
      const s = stateOf(rec[0]);
      s.fadeIn = Math.min(1, s.fadeIn + 3 * dtSec);
      const fade = clamp01(rec[10]);
      const alpha = s.fadeIn * (1 - fade);
      if (alpha <= 0) continue;
      let [x, y] = posOf(rec);
      if (shake > 0.01) {
        x += (Math.random() * 2 - 1) * 2 * shake;
        y += (Math.random() * 2 - 1) * 2 * shake;
      }
      const r = cellRadiusPx(rec[3]);
      const { rgb, whitened } = cellColor(rec);
      const ss = squashAndStretch(rec, x, y, r * (1 - fade), shake);
      ctx.save();
      ctx.globalAlpha = alpha;
      ctx.translate(x, y);
      const shrink = (1 - fade) * (ss.scale < 1 ? ss.scale : 1);
      ctx.scale(shrink, shrink);
      if (ss.stretch !== 1) {
        ctx.rotate(ss.angle);
        ctx.scale(ss.stretch, 1 / ss.stretch);
        ctx.rotate(-ss.angle);
      }
      if (rec[6] >= 0) drawMotifCell(s, rec, r, rgb, whitened);
      else drawBlob(s, rec, r, rgb, whitened, timeSec, shake);
      ctx.restore();
    }
  }

  // Bridges between close cells, each end as wide as its cell across the line of centres.
  function endHalfWidth(rec, r, nx, ny, shake) {
    const [x, y] = posOf(rec);
    const ss = squashAndStretch(rec, x, y, r, shake);
    const v = Math.hypot(rec[8], rec[9]);
    const c = v > 0 ? (nx * rec[8] + ny * rec[9]) / v : 0;
    const kk = ss.stretch;
    return (0.3 * r * ss.scale) / Math.sqrt((c * c) / (kk * kk) + (1 - c * c) * kk * kk);
  }

  function links() {
    const live = drawn.filter((r) => r[10] === 0);
    const shake = st.shake || 0;
    ctx.save();
    ctx.fillStyle = '#ffffff';
    for (let i = 0; i < live.length; i++) {
      for (let j = i + 1; j < live.length; j++) {
        const a = live[i];
        const b = live[j];
        const r1 = cellRadiusPx(a[3]);
        const r2 = cellRadiusPx(b[3]);
        const [x1, y1] = posOf(a);
        const [x2, y2] = posOf(b);
        const d = Math.hypot(x2 - x1, y2 - y1);
        if (d >= r1 + r2 + 15 || d < 0.3 * (r1 + r2)) continue;
        const p = d <= r1 + r2 ? 1 : 1 - (d - r1 - r2) / 15;
        if (p <= 0.05) continue;
        const ux = (x2 - x1) / d;
        const uy = (y2 - y1) / d;
        const nx = -uy;
        const ny = ux;
        const w1 = endHalfWidth(a, r1, nx, ny, shake);
        const w2 = endHalfWidth(b, r2, nx, ny, shake);
        const waist = Math.min(r1, r2) * (0.06 + 0.105 * p);
        const ax = x1 + ux * r1 * 0.85;
        const ay = y1 + uy * r1 * 0.85;
        const bx = x2 - ux * r2 * 0.85;
        const by = y2 - uy * r2 * 0.85;
        const mx = (ax + bx) / 2;
        const my = (ay + by) / 2;
        const sa = [ax + nx * w1, ay + ny * w1];
        const sb = [bx + nx * w2, by + ny * w2];
        const ta = [ax - nx * w1, ay - ny * w1];
        const tb = [bx - nx * w2, by - ny * w2];
        const c1 = [2 * (mx + nx * waist) - (sa[0] + sb[0]) / 2, 2 * (my + ny * waist) - (sa[1] + sb[1]) / 2];
        const c2 = [2 * (mx - nx * waist) - (ta[0] + tb[0]) / 2, 2 * (my - ny * waist) - (ta[1] + tb[1]) / 2];
        ctx.globalAlpha = p * Math.min(stateOf(a[0]).fadeIn, stateOf(b[0]).fadeIn);
        ctx.beginPath();
        ctx.moveTo(sa[0], sa[1]);
        ctx.quadraticCurveTo(c1[0], c1[1], sb[0], sb[1]);
        ctx.lineTo(tb[0], tb[1]);
        ctx.quadraticCurveTo(c2[0], c2[1], ta[0], ta[1]);
        ctx.closePath();
        ctx.fill();
      }
    }
    ctx.restore();
  }

  function sweep() {
    if (states.size <= drawn.length) return;
    const ids = new Set(drawn.map((r) => r[0]));
    for (const id of states.keys()) if (!ids.has(id)) states.delete(id);
  }

  return {
    setCells,
    advance,
    floorShadows,
    halos,
    setVoices,
    links,
    cells,
    sweep,
    prebake,
    themeChanged() {
      shadowSprite = null;
      glowCache.clear();
      whitenedGlow = null;
    },
    lightChanged() {},
    drawnRecords: () => drawn,
    stateOf,
    kit: { MOTIF_SCALE, CELL_RIM_WIDTH: RIM_WIDTH, CELL_RIM_LIGHT_OUTER: RIM_LIGHT, CELL_RIM_SHADE_OUTER: RIM_SHADE, cellRadiusPx, motifExtentRatio, hash01 },
  };
}
