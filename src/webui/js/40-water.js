// The water: a thin layer of liquid in the dish, simulated as shallow water on an 80 x 80 staggered
// grid in millimetres and seconds. One layer sloshes when the window moves, one follows the stirring
// pointer; both draw their light and shade over the cells. Self-contained like every dish factory.
function createWaterScene(env) {
  const ctx = env.cctx;
  const st = env.st;
  const makeCanvas = env.makeCanvas;
  const N = env.WATER_N;
  const CELL_UNITS = env.WATER_CELL;
  const C = env.CANVAS_SIZE / 2;
  const R_UNITS = env.DISH_INNER_RADIUS_PX;
  const TONE = { light: env.WATER_TONE_LIGHT, dark: env.WATER_TONE_DARK };
  const TAU = Math.PI * 2;

  const R_MM = 45;
  const MM_PER_PX = R_MM / (R_UNITS / 1.25);
  const DX = 3 * MM_PER_PX; // one grid cell in mm
  const G = 9810;
  const REST_DEPTH = 3;
  const MAX_WAVE_SPEED = Math.sqrt(G * 3.45);
  const OMEGA = (1.841 * Math.sqrt(G * REST_DEPTH)) / R_MM;
  const REFRACTION = 3 * (1 - 1 / 1.33);
  const STATIC_TONES = {
    light: { shine: [255, 255, 255], shade: [70, 100, 150], body: [120, 160, 215], rimShine: 0.95, rimShade: 0.28, sheen: 0.34, bodyA: 0.07 },
    dark: { shine: [175, 200, 235], shade: [0, 4, 12], body: [90, 130, 190], rimShine: 0.45, rimShade: 0.5, sheen: 0.13, bodyA: 0.06 },
  };
  const smooth = (a, b, x) => {
    const t = Math.max(0, Math.min(1, (x - a) / (b - a)));
    return t * t * (3 - 2 * t);
  };
  const rgba = (c, a) => 'rgba(' + c[0] + ', ' + c[1] + ', ' + c[2] + ', ' + a + ')';

  // The field: built on first activity and kept.
  let F = null;
  function buildField() {
    const n = N * N;
    const f = {
      inside: new Uint8Array(n),
      rimFade: new Float32Array(n),
      tx: new Float32Array(n),
      ty: new Float32Array(n),
      sampleX: new Float32Array(n),
      sampleY: new Float32Array(n),
      nb: new Uint8Array(n),
      ox: new Float32Array(n),
      oy: new Float32Array(n),
      openU: new Uint8Array((N + 1) * N),
      openV: new Uint8Array(N * (N + 1)),
      hu: new Float32Array((N + 1) * N),
      hv: new Float32Array(N * (N + 1)),
      rimRing: [],
      rimRingAngle: [],
      sumXX: 0,
      sumYY: 0,
      img: null,
      imgCanvas: makeCanvas(N, N),
    };
    for (let j = 0; j < N; j++) {
      for (let i = 0; i < N; i++) {
        const k = j * N + i;
        const ux = (i + 0.5) * CELL_UNITS - C;
        const uy = (j + 0.5) * CELL_UNITS - C;
        const d = Math.hypot(ux, uy);
        if (d > R_UNITS) continue;
        f.inside[k] = 1;
        const rmm = (d / R_UNITS) * R_MM;
        const wall = R_MM - rmm;
        f.ox[k] = (ux / R_UNITS) * R_MM;
        f.oy[k] = (uy / R_UNITS) * R_MM;
        f.sumXX += f.ox[k] * f.ox[k];
        f.sumYY += f.oy[k] * f.oy[k];
        f.rimFade[k] = smooth(4, 8, wall);
        const ang = Math.atan2(uy, ux);
        if (f.rimFade[k] < 1) {
          f.tx[k] = -Math.sin(ang);
          f.ty[k] = Math.cos(ang);
          const rs = ((R_MM - 8) / R_MM) * R_UNITS;
          f.sampleX[k] = (C + Math.cos(ang) * rs) / CELL_UNITS - 0.5;
          f.sampleY[k] = (C + Math.sin(ang) * rs) / CELL_UNITS - 0.5;
        }
        if (wall <= 6) {
          f.rimRing.push(k);
          f.rimRingAngle.push(ang);
        }
      }
    }
    for (let j = 0; j < N; j++) {
      for (let i = 0; i < N; i++) {
        const k = j * N + i;
        if (!f.inside[k]) continue;
        let bits = 0;
        if (i > 0 && f.inside[k - 1]) bits |= 1;
        if (i < N - 1 && f.inside[k + 1]) bits |= 2;
        if (j > 0 && f.inside[k - N]) bits |= 4;
        if (j < N - 1 && f.inside[k + N]) bits |= 8;
        f.nb[k] = bits;
        if (bits & 2) f.openU[j * (N + 1) + i + 1] = 1;
        if (bits & 8) f.openV[(j + 1) * N + i] = 1;
      }
    }
    f.img = f.imgCanvas.getContext('2d').createImageData(N, N);
    return f;
  }

  const makeLayer = (withSlow) => {
    const n = N * N;
    const L = { h: new Float32Array(n), lap: new Float32Array(n), u: new Float32Array((N + 1) * N), v: new Float32Array(N * (N + 1)), active: false };
    if (withSlow) {
      L.us = new Float32Array((N + 1) * N);
      L.vs = new Float32Array(N * (N + 1));
      L.tmp = new Float32Array(n);
      L.tmpU = new Float32Array((N + 1) * N);
      L.tmpV = new Float32Array(N * (N + 1));
    }
    return L;
  };
  let win = null;
  let stir = null;
  let needDepths = true;

  // Fresh face depths: rest depth with a gentle random relief, ramping to nothing at the wall.
  function drawDepths() {
    const waves = [];
    for (let w = 0; w < 6; w++) {
      const dir = Math.random() * TAU;
      const len = 70 + Math.random() * 70;
      waves.push([Math.cos(dir) * (TAU / len), Math.sin(dir) * (TAU / len), Math.random() * TAU]);
    }
    const depthAt = (xmm, ymm) => {
      let s = 0;
      for (const [kx, ky, ph] of waves) s += Math.sin(kx * xmm + ky * ymm + ph);
      const n = Math.max(-1, Math.min(1, s / Math.sqrt(6)));
      const wall = R_MM - Math.hypot(xmm, ymm);
      return Math.max(0.05, REST_DEPTH * (1 + 0.15 * n) * smooth(0, 4, wall));
    };
    const toMm = (gx) => ((gx * CELL_UNITS - C) / R_UNITS) * R_MM;
    for (let j = 0; j < N; j++) {
      for (let i = 0; i <= N; i++) {
        const f = j * (N + 1) + i;
        if (F.openU[f]) F.hu[f] = depthAt(toMm(i), toMm(j + 0.5));
      }
    }
    for (let j = 0; j <= N; j++) {
      for (let i = 0; i < N; i++) {
        const f = j * N + i;
        if (F.openV[f]) F.hv[f] = depthAt(toMm(i + 0.5), toMm(j));
      }
    }
    needDepths = false;
  }

  function ensureField() {
    if (!F) {
      F = buildField();
      win = makeLayer(false);
      stir = makeLayer(true);
    }
    if (needDepths && !win.active && !stir.active) drawDepths();
  }

  const slosh = { pdx: 0, pdy: 0, s1x: 0, s1y: 0, s2x: 0, s2y: 0, dvx: 0, dvy: 0, sx: 0, sy: 0, peak: [0, 0, 0] };
  const pointer = { held: false, tx: 0, ty: 0, x: 0, y: 0, px: 0, py: 0 };

  function pushMotion(dx, dy) {
    slosh.pdx += dx;
    slosh.pdy += dy;
    ensureField();
    win.active = true;
  }

  function subStep(L, dts, accX, accY, slow) {
    const { openU, openV, hu, hv, inside, nb } = F;
    const h = L.h;
    const u = L.u;
    const v = L.v;
    const gk = (G * dts) / DX;
    const slowK = 1 - Math.exp(-dts / 0.3);
    const fastKeep = 1 / (1 + 0.12 * OMEGA * dts);
    for (let j = 0; j < N; j++) {
      for (let i = 1; i < N; i++) {
        const f = j * (N + 1) + i;
        if (!openU[f]) continue;
        const k = j * N + i;
        let w = u[f] - gk * (h[k] - h[k - 1]) - accX;
        if (slow) {
          L.us[f] += (w - L.us[f]) * slowK;
          const damp = 1 / (1 + ((Math.PI / 2) ** 2 * dts) / (hu[f] * hu[f]));
          const s = L.us[f] * damp;
          w = (w - L.us[f]) * fastKeep + s;
          L.us[f] = s;
        } else {
          w *= 1 / (1 + (2 * Math.sqrt(OMEGA / 2) * dts) / hu[f] + 0.12 * OMEGA * dts);
        }
        u[f] = w;
      }
    }
    for (let j = 1; j < N; j++) {
      for (let i = 0; i < N; i++) {
        const f = j * N + i;
        if (!openV[f]) continue;
        const k = j * N + i;
        let w = v[f] - gk * (h[k] - h[k - N]) - accY;
        if (slow) {
          L.vs[f] += (w - L.vs[f]) * slowK;
          const damp = 1 / (1 + ((Math.PI / 2) ** 2 * dts) / (hv[f] * hv[f]));
          const s = L.vs[f] * damp;
          w = (w - L.vs[f]) * fastKeep + s;
          L.vs[f] = s;
        } else {
          w *= 1 / (1 + (2 * Math.sqrt(OMEGA / 2) * dts) / hv[f] + 0.12 * OMEGA * dts);
        }
        v[f] = w;
      }
    }
    const dk = dts / DX;
    const diff = (4 * dts) / (DX * DX);
    const lap = L.lap;
    for (let j = 0; j < N; j++) {
      for (let i = 0; i < N; i++) {
        const k = j * N + i;
        if (!inside[k]) continue;
        const fu = j * (N + 1) + i;
        const fv = j * N + i;
        const div = hu[fu + 1] * u[fu + 1] - hu[fu] * u[fu] + (hv[fv + N] * v[fv + N] - hv[fv] * v[fv]);
        h[k] -= dk * div;
        const b = nb[k];
        let s = 0;
        if (b & 1) s += h[k - 1] - h[k];
        if (b & 2) s += h[k + 1] - h[k];
        if (b & 4) s += h[k - N] - h[k];
        if (b & 8) s += h[k + N] - h[k];
        lap[k] = s;
      }
    }
    for (let k = 0; k < N * N; k++) if (inside[k]) h[k] += diff * lap[k];
  }

  function imposeStir(dts) {
    const a = 1 - Math.exp(-dts / 0.025);
    pointer.px = pointer.x;
    pointer.py = pointer.y;
    pointer.x += (pointer.tx - pointer.x) * a;
    pointer.y += (pointer.ty - pointer.y) * a;
    const clampV = (x) => Math.max(-1500, Math.min(1500, x));
    const vx = clampV(((pointer.x - pointer.px) * DX) / dts);
    const vy = clampV(((pointer.y - pointer.py) * DX) / dts);
    const k = 1 - Math.exp(-60 * dts);
    const reach = 8 / DX;
    const i0 = Math.max(0, Math.floor(pointer.x - reach));
    const i1 = Math.min(N, Math.ceil(pointer.x + reach + 1));
    const j0 = Math.max(0, Math.floor(pointer.y - reach));
    const j1 = Math.min(N, Math.ceil(pointer.y + reach + 1));
    for (let j = j0; j < j1; j++) {
      for (let i = i0; i <= i1 && i <= N; i++) {
        const fu = j * (N + 1) + i;
        if (F.openU[fu]) {
          const dmm = Math.hypot(i - 0.5 - pointer.x, j - pointer.y) * DX;
          const w = 1 - smooth(2, 8, dmm);
          if (w > 0) stir.u[fu] += (vx - stir.u[fu]) * k * w;
        }
      }
    }
    for (let j = j0; j <= j1 && j <= N; j++) {
      for (let i = i0; i < i1; i++) {
        const fv = j * N + i;
        if (F.openV[fv]) {
          const dmm = Math.hypot(i - pointer.x, j - 0.5 - pointer.y) * DX;
          const w = 1 - smooth(2, 8, dmm);
          if (w > 0) stir.v[fv] += (vy - stir.v[fv]) * k * w;
        }
      }
    }
  }

  // Semi-Lagrangian advection of the stir layer along its slow velocity, keeping its volume: the
  // heights and both velocity grids move together, so the waves keep travelling at their own speed.
  function sampleArray(a, W, H, x, y) {
    const i = Math.max(0, Math.min(W - 1.001, x));
    const j = Math.max(0, Math.min(H - 1.001, y));
    const i0 = Math.floor(i);
    const j0 = Math.floor(j);
    const fx = i - i0;
    const fy = j - j0;
    const k = j0 * W + i0;
    return (a[k] * (1 - fx) + a[k + 1] * fx) * (1 - fy) + (a[k + W] * (1 - fx) + a[k + W + 1] * fx) * fy;
  }
  const sampleGrid = (a, x, y) => sampleArray(a, N, N, x, y);
  // The slow velocity (mm/s, limited) at each cell centre, then the back-traced samples.
  let cellVx = null;
  let cellVy = null;
  function advectStir(dt) {
    const steps = Math.ceil(20 * dt);
    const da = dt / steps;
    const { inside, openU, openV } = F;
    const back = da / DX;
    if (!cellVx) {
      cellVx = new Float32Array(N * N);
      cellVy = new Float32Array(N * N);
    }
    for (let s = 0; s < steps; s++) {
      for (let j = 0; j < N; j++) {
        for (let i = 0; i < N; i++) {
          const k = j * N + i;
          if (!inside[k]) {
            cellVx[k] = 0;
            cellVy[k] = 0;
            continue;
          }
          const fu = j * (N + 1) + i;
          const fv = j * N + i;
          const vx = 0.5 * (stir.us[fu] + stir.us[fu + 1]);
          const vy = 0.5 * (stir.vs[fv] + stir.vs[fv + N]);
          const lim = 1 / Math.sqrt(1 + 1e-4 * (vx * vx + vy * vy));
          cellVx[k] = vx * lim;
          cellVy[k] = vy * lim;
        }
      }
      let before = 0;
      let after = 0;
      let count = 0;
      for (let j = 0; j < N; j++) {
        for (let i = 0; i < N; i++) {
          const k = j * N + i;
          if (!inside[k]) continue;
          before += stir.h[k];
          const v = sampleGrid(stir.h, i - cellVx[k] * back, j - cellVy[k] * back);
          stir.tmp[k] = v;
          after += v;
          count++;
        }
      }
      for (let j = 0; j < N; j++) {
        for (let i = 1; i < N; i++) {
          const f = j * (N + 1) + i;
          if (!openU[f]) continue;
          const k = j * N + i;
          const vx = 0.5 * (cellVx[k - 1] + cellVx[k]);
          const vy = 0.5 * (cellVy[k - 1] + cellVy[k]);
          stir.tmpU[f] = sampleArray(stir.u, N + 1, N, i - vx * back, j - vy * back);
        }
      }
      for (let j = 1; j < N; j++) {
        for (let i = 0; i < N; i++) {
          const f = j * N + i;
          if (!openV[f]) continue;
          const k = j * N + i;
          const vx = 0.5 * (cellVx[k - N] + cellVx[k]);
          const vy = 0.5 * (cellVy[k - N] + cellVy[k]);
          stir.tmpV[f] = sampleArray(stir.v, N, N + 1, i - vx * back, j - vy * back);
        }
      }
      const corr = count ? (before - after) / count : 0;
      for (let k = 0; k < N * N; k++) if (inside[k]) stir.h[k] = stir.tmp[k] + corr;
      const diff = (4 * da) / (DX * DX);
      for (const [a, tmp, openA, w] of [
        [stir.u, stir.tmpU, openU, N + 1],
        [stir.v, stir.tmpV, openV, N],
      ]) {
        for (let f = 0; f < a.length; f++) {
          if (!openA[f]) continue;
          let sum = 0;
          if (openA[f - 1]) sum += tmp[f - 1] - tmp[f];
          if (openA[f + 1]) sum += tmp[f + 1] - tmp[f];
          if (openA[f - w]) sum += tmp[f - w] - tmp[f];
          if (openA[f + w]) sum += tmp[f + w] - tmp[f];
          a[f] = tmp[f] + diff * sum;
        }
      }
    }
  }

  const maxAbs = (a) => {
    let m = 0;
    for (let i = 0; i < a.length; i++) {
      const x = a[i] < 0 ? -a[i] : a[i];
      if (x > m) m = x;
    }
    return m;
  };
  const zeroLayer = (L) => {
    L.h.fill(0);
    L.u.fill(0);
    L.v.fill(0);
    if (L.us) {
      L.us.fill(0);
      L.vs.fill(0);
    }
    L.active = false;
  };

  function measureSlosh() {
    let sx = 0;
    let sy = 0;
    const h = win.h;
    for (let k = 0; k < N * N; k++) {
      if (!F.inside[k]) continue;
      sx += h[k] * F.ox[k];
      sy += h[k] * F.oy[k];
    }
    slosh.sx = F.sumXX ? sx / F.sumXX : 0;
    slosh.sy = F.sumYY ? sy / F.sumYY : 0;
    let peak = 0;
    let angle = 0;
    for (let r = 0; r < F.rimRing.length; r++) {
      const v = h[F.rimRing[r]];
      if (v > peak) {
        peak = v;
        angle = F.rimRingAngle[r];
      }
    }
    let spread = 0;
    if (peak > 0) {
      for (let r = 0; r < F.rimRing.length; r++) {
        if (h[F.rimRing[r]] < 0.85 * peak) continue;
        let d = Math.abs(F.rimRingAngle[r] - angle) % TAU;
        if (d > Math.PI) d = TAU - d;
        if (d > spread) spread = d;
      }
    }
    slosh.peak = [peak, angle, spread];
  }

  function step(dt) {
    const k = Math.ceil(dt / ((0.7 * DX) / MAX_WAVE_SPEED));
    const dts = dt / k;
    if (win.active) {
      const vx = (slosh.pdx * 0.4 * MM_PER_PX) / dt;
      const vy = (slosh.pdy * 0.4 * MM_PER_PX) / dt;
      slosh.pdx = 0;
      slosh.pdy = 0;
      const c = 3 + (0.02 * Math.hypot(slosh.s1x, slosh.s1y)) / (0.4 * MM_PER_PX);
      const fk = 1 - Math.exp(-TAU * dt * c);
      slosh.s1x += (vx - slosh.s1x) * fk;
      slosh.s1y += (vy - slosh.s1y) * fk;
      const ox = slosh.s2x;
      const oy = slosh.s2y;
      slosh.s2x += (slosh.s1x - slosh.s2x) * fk;
      slosh.s2y += (slosh.s1y - slosh.s2y) * fk;
      const lim = (x) => Math.max(-200, Math.min(200, x));
      slosh.dvx = lim(slosh.s2x - ox);
      slosh.dvy = lim(slosh.s2y - oy);
      for (let s = 0; s < k; s++) subStep(win, dts, slosh.dvx / k, slosh.dvy / k, false);
      measureSlosh();
      const still = Math.hypot(slosh.dvx, slosh.dvy) + Math.hypot(slosh.s1x, slosh.s1y) < 1;
      if (still && maxAbs(win.h) < 0.03 && Math.max(maxAbs(win.u), maxAbs(win.v)) < 3) {
        zeroLayer(win);
        slosh.s1x = slosh.s1y = slosh.s2x = slosh.s2y = slosh.dvx = slosh.dvy = slosh.sx = slosh.sy = 0;
        slosh.peak = [0, 0, 0];
      }
    }
    if (stir.active) {
      for (let s = 0; s < k; s++) {
        if (pointer.held) imposeStir(dts);
        subStep(stir, dts, 0, 0, true);
      }
      advectStir(dt);
      if (!pointer.held && maxAbs(stir.h) < 0.03 && Math.max(maxAbs(stir.u), maxAbs(stir.v)) < 30) zeroLayer(stir);
    }
    if (!win.active && !stir.active) needDepths = true;
  }

  function dent(x, y, depth, radiusMm) {
    ensureField();
    const r = radiusMm / DX;
    const reach = Math.ceil(3 * r);
    for (let j = Math.max(0, Math.floor(y) - reach); j <= Math.min(N - 1, Math.ceil(y) + reach); j++) {
      for (let i = Math.max(0, Math.floor(x) - reach); i <= Math.min(N - 1, Math.ceil(x) + reach); i++) {
        const k = j * N + i;
        if (!F.inside[k]) continue;
        const d2 = (i - x) * (i - x) + (j - y) * (j - y);
        stir.h[k] -= depth * Math.exp(-d2 / (2 * r * r));
      }
    }
    stir.active = true;
  }

  // Static layers: body, rim rings and sheen, redrawn per theme and turned by the light.
  let statics = null;
  function toneName() {
    return st.dark ? 'dark' : 'light';
  }
  function sheenGeometry() {
    const R = R_UNITS;
    return { cx: C - 0.32 * R, cy: C - 0.38 * R, a: 0.62 * R, b: 0.45 * 0.62 * R, rot: -Math.PI / 4 };
  }
  function sheenProfile(d) {
    if (d >= 1) return 0;
    if (d < 0.35) return 1 - (0.4 * d) / 0.35;
    if (d < 0.7) return 0.6 - (0.45 * (d - 0.35)) / 0.35;
    return 0.15 - (0.15 * (d - 0.7)) / 0.3;
  }
  // The sheen's place under the current light turn, for sampling it point by point.
  function sheenFrame() {
    const g = sheenGeometry();
    const turn = st.turn || 0;
    const r = g.rot + turn;
    return {
      cx: C + (g.cx - C) * Math.cos(turn) - (g.cy - C) * Math.sin(turn),
      cy: C + (g.cx - C) * Math.sin(turn) + (g.cy - C) * Math.cos(turn),
      c: Math.cos(-r),
      s: Math.sin(-r),
      ia: 1 / g.a,
      ib: 1 / g.b,
    };
  }
  function sheenAt(S, x, y) {
    const dx = x - S.cx;
    const dy = y - S.cy;
    const ex = (dx * S.c - dy * S.s) * S.ia;
    const ey = (dx * S.s + dy * S.c) * S.ib;
    return sheenProfile(Math.sqrt(ex * ex + ey * ey));
  }
  function buildStatics() {
    const tone = STATIC_TONES[toneName()];
    const size = env.CANVAS_SIZE;
    const px = Math.max(1, Math.round(size * (env.CANVAS_DPR || 1)));
    const mk = () => {
      const c = makeCanvas(px, px);
      const g = c.getContext('2d');
      g.setTransform(px / size, 0, 0, px / size, 0, 0);
      g.translate(C, C);
      g.rotate(st.turn || 0);
      g.translate(-C, -C);
      return [c, g];
    };
    const [body, bg] = mk();
    const grad = bg.createRadialGradient(C, C, 0, C, C, R_UNITS);
    grad.addColorStop(0, rgba(tone.body, 0.6 * tone.bodyA));
    grad.addColorStop(1, rgba(tone.body, tone.bodyA));
    bg.fillStyle = grad;
    bg.beginPath();
    bg.arc(C, C, R_UNITS, 0, TAU);
    bg.fill();
    const [rim, rg] = mk();
    const band = (color, alpha, maskFrom, maskTo) => {
      const t = makeCanvas(px, px);
      const tg = t.getContext('2d');
      tg.setTransform(px / size, 0, 0, px / size, 0, 0);
      const ring = tg.createRadialGradient(C, C, R_UNITS - 7, C, C, R_UNITS);
      ring.addColorStop(0, rgba(color, 0));
      ring.addColorStop(0.7, rgba(color, alpha * 0.5));
      ring.addColorStop(1, rgba(color, alpha));
      tg.fillStyle = ring;
      tg.beginPath();
      tg.arc(C, C, R_UNITS, 0, TAU);
      tg.fill();
      tg.globalCompositeOperation = 'destination-in';
      const mask = tg.createLinearGradient(C - R_UNITS, C - R_UNITS, C + R_UNITS, C + R_UNITS);
      mask.addColorStop(maskFrom, 'rgba(0, 0, 0, 1)');
      mask.addColorStop(maskTo, 'rgba(0, 0, 0, 0)');
      tg.fillStyle = mask;
      tg.fillRect(0, 0, size, size);
      rg.drawImage(t, 0, 0, size, size);
    };
    band(tone.shine, tone.rimShine, 0.15, 0.55);
    band(tone.shade, tone.rimShade, 0.85, 0.45);
    const [sheen, sg] = mk();
    const gs = sheenGeometry();
    sg.save();
    sg.translate(gs.cx, gs.cy);
    sg.rotate(gs.rot);
    sg.scale(1, gs.b / gs.a);
    const sgr = sg.createRadialGradient(0, 0, 0, 0, 0, gs.a);
    sgr.addColorStop(0, rgba(tone.shine, tone.sheen));
    sgr.addColorStop(0.35, rgba(tone.shine, 0.6 * tone.sheen));
    sgr.addColorStop(0.7, rgba(tone.shine, 0.15 * tone.sheen));
    sgr.addColorStop(1, rgba(tone.shine, 0));
    sg.fillStyle = sgr;
    sg.beginPath();
    sg.arc(0, 0, gs.a, 0, TAU);
    sg.fill();
    sg.restore();
    statics = { body, rim, sheen, tone };
  }

  let overlayA = 0;

  function drawSurface(layer, withSlope, refract, tone) {
    const n = N * N;
    const gx = new Float32Array(n);
    const gy = new Float32Array(n);
    const h = layer.h;
    const { inside, nb, rimFade } = F;
    const mx = withSlope ? slosh.sx : 0;
    const my = withSlope ? slosh.sy : 0;
    const lim = (g) => 0.06 * Math.tanh(g / 0.06);
    for (let j = 0; j < N; j++) {
      for (let i = 0; i < N; i++) {
        const k = j * N + i;
        if (!inside[k]) continue;
        const b = nb[k];
        const hl = b & 1 ? h[k - 1] : h[k];
        const hr = b & 2 ? h[k + 1] : h[k];
        const hup = b & 4 ? h[k - N] : h[k];
        const hd = b & 8 ? h[k + N] : h[k];
        let x = (hr - hl) / (2 * DX) - mx;
        let y = (hd - hup) / (2 * DX) - my;
        const fade = rimFade[k];
        if (fade < 1) {
          const sx = sampleGrid(h, F.sampleX[k] + 1, F.sampleY[k]) - sampleGrid(h, F.sampleX[k] - 1, F.sampleY[k]);
          const sy = sampleGrid(h, F.sampleX[k], F.sampleY[k] + 1) - sampleGrid(h, F.sampleX[k], F.sampleY[k] - 1);
          let rx = sx / (2 * DX) - mx;
          let ry = sy / (2 * DX) - my;
          const tx = F.tx[k];
          const ty = F.ty[k];
          const along = rx * tx + ry * ty;
          const nx = ty;
          const ny = -tx;
          const across = rx * nx + ry * ny;
          rx = along * tx - across * nx;
          ry = along * ty - across * ny;
          x = x * fade + rx * (1 - fade);
          y = y * fade + ry * (1 - fade);
        }
        gx[k] = lim(x);
        gy[k] = lim(y);
      }
    }
    const tmp = new Float32Array(n);
    for (let pass = 0; pass < 3; pass++) {
      for (const [arr, horiz] of [
        [gx, true],
        [gy, true],
        [gx, false],
        [gy, false],
      ]) {
        tmp.set(arr);
        for (let k = 0; k < n; k++) {
          if (!inside[k]) continue;
          const b = nb[k];
          const a = horiz ? (b & 1 ? tmp[k - 1] : tmp[k]) : b & 4 ? tmp[k - N] : tmp[k];
          const c = horiz ? (b & 2 ? tmp[k + 1] : tmp[k]) : b & 8 ? tmp[k + N] : tmp[k];
          arr[k] = (a + 2 * tmp[k] + c) / 4;
        }
      }
    }
    const data = F.img.data;
    const sheen = STATIC_TONES[toneName()].sheen;
    const S = sheenFrame();
    for (let j = 0; j < N; j++) {
      for (let i = 0; i < N; i++) {
        const k = j * N + i;
        const o = k * 4;
        if (!inside[k]) {
          data[o + 3] = 0;
          continue;
        }
        const x = (i + 0.5) * CELL_UNITS;
        const y = (j + 0.5) * CELL_UNITS;
        const s0 = sheenAt(S, x, y);
        const s1 = sheenAt(S, x + gx[k] * 4 * R_UNITS, y + gy[k] * 4 * R_UNITS);
        let f = (sheen > 0 ? (s1 - s0) * 1.5 : 0) + (gx[k] * (st.lightSx || 0) + gy[k] * (st.lightSy || 0));
        if (refract) f += 3 * (-REFRACTION * (layer.lap[k] / (DX * DX)) * rimFade[k]);
        if (f > 0) {
          data[o] = tone.shine[0];
          data[o + 1] = tone.shine[1];
          data[o + 2] = tone.shine[2];
          data[o + 3] = Math.round(255 * Math.min(1, f) * tone.shineA);
        } else {
          data[o] = tone.shade[0];
          data[o + 1] = tone.shade[1];
          data[o + 2] = tone.shade[2];
          data[o + 3] = Math.round(255 * Math.min(1, -f) * tone.shadeA);
        }
      }
    }
    F.imgCanvas.getContext('2d').putImageData(F.img, 0, 0);
    ctx.save();
    ctx.beginPath();
    ctx.arc(C, C, R_UNITS, 0, TAU);
    ctx.clip();
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(F.imgCanvas, 0, 0, env.CANVAS_SIZE, env.CANVAS_SIZE);
    ctx.restore();
  }

  function paint(dtSec) {
    const active = !!(win && (win.active || stir.active));
    if (active && dtSec > 0) {
      ensureField();
      step(Math.min(0.1, dtSec));
    }
    if (!statics) buildStatics();
    const size = env.CANVAS_SIZE;
    ctx.save();
    ctx.globalAlpha = 1 - Math.min(1, overlayA / 0.4);
    ctx.drawImage(statics.body, 0, 0, size, size);
    ctx.globalAlpha = 1;
    ctx.drawImage(statics.rim, 0, 0, size, size);
    const s = Math.hypot(slosh.sx, slosh.sy);
    ctx.save();
    ctx.beginPath();
    ctx.arc(C, C, R_UNITS - 4.5, 0, TAU);
    ctx.clip();
    if (s > 0) {
      const m = (0.3 * Math.tanh(s / 0.3) * 0.6 * R_UNITS) / s;
      ctx.drawImage(statics.sheen, slosh.sx * m, slosh.sy * m, size, size);
    } else {
      ctx.drawImage(statics.sheen, 0, 0, size, size);
    }
    ctx.restore();
    if (s > 0.002) {
      const strength = Math.min(1, s / 0.3);
      const ang = Math.atan2(slosh.sy, slosh.sx);
      const tone = statics.tone;
      ctx.lineWidth = 3;
      ctx.strokeStyle = rgba(tone.shine, strength * tone.rimShine);
      ctx.beginPath();
      ctx.arc(C, C, R_UNITS - 2, ang - 0.6, ang + 0.6);
      ctx.stroke();
      ctx.strokeStyle = rgba(tone.shade, 0.7 * strength * tone.rimShade);
      ctx.beginPath();
      ctx.arc(C, C, R_UNITS - 2, ang + Math.PI - 0.6, ang + Math.PI + 0.6);
      ctx.stroke();
    }
    ctx.restore();
    const stillActive = !!(win && (win.active || stir.active));
    if (stillActive) {
      const tone = st.dark ? TONE.dark : TONE.light;
      if (win.active) drawSurface(win, true, false, tone);
      if (stir.active) drawSurface(stir, false, true, tone);
    }
    return { active: stillActive, sloshActive: !!(win && win.active), slope: [slosh.sx, slosh.sy] };
  }

  return {
    pushMotion,
    paint,
    stirDown(x, y) {
      ensureField();
      pointer.held = true;
      pointer.tx = pointer.x = pointer.px = x;
      pointer.ty = pointer.y = pointer.py = y;
      stir.active = true;
    },
    stirMove(x, y) {
      if (!pointer.held) return;
      pointer.tx = x;
      pointer.ty = y;
    },
    stirUp() {
      if (!pointer.held) return;
      pointer.held = false;
      dent(pointer.x, pointer.y, 0.3, 3.5);
    },
    poke(x, y) {
      dent(x, y, 0.25, 1.6);
    },
    setOverlayA(a) {
      overlayA = a;
    },
    isActive: () => !!(win && (win.active || stir.active)),
    rimPeak: () => (win && win.active ? slosh.peak.slice() : [0, 0, 0]),
    themeChanged() {
      statics = null;
    },
    lightChanged() {
      statics = null;
    },
    depthsStale: () => needDepths,
    faceDepths: () => (F ? { hu: F.hu, hv: F.hv } : null),
    maxHeight: () => (win ? Math.max(maxAbs(win.h), maxAbs(stir.h)) : 0),
  };
}
