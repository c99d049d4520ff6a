// The effect scene: the colour tint of the active controls (with its wave from the toggle that
// switched on), the liquid's inner shadow under the tint, and the ripples of births, drops and
// discoveries. Self-contained like every dish factory: it only uses what arrives in env.
function createDishFxScene(env) {
  const ctx = env.cctx;
  const st = env.st;
  const makeCanvas = env.makeCanvas;
  const C = env.CANVAS_SIZE / 2;
  const LIQUID = env.DISH_INNER_RADIUS_PX;
  const DPR = env.CANVAS_DPR || 1;
  const TAU = Math.PI * 2;
  const WAVE_SEC = 1.2;
  const WAVE_EDGE = 46;
  const RING_WIDTH = 12.5;
  const NONE = 0.003;

  const rgba = (c, a) => 'rgba(' + Math.round(c.r) + ', ' + Math.round(c.g) + ', ' + Math.round(c.b) + ', ' + a + ')';
  const overlay = { r: 0, g: 0, b: 0, a: 0 };
  let targetKey = '';
  let wave = null;

  function clipCircle(c, r) {
    c.beginPath();
    c.arc(C, C, r, 0, TAU);
    c.clip();
  }

  // The inner shadow of the liquid, drawn once per theme and turned once per light change.
  let innerShadow = null;
  let innerShadowTurned = null;
  function renderInnerShadow() {
    const px = Math.max(1, Math.round(env.CANVAS_SIZE * DPR));
    const c = makeCanvas(px, px);
    const g = c.getContext('2d');
    g.setTransform(DPR, 0, 0, DPR, 0, 0);
    g.save();
    clipCircle(g, LIQUID);
    const outside = () => {
      g.beginPath();
      g.rect(-C, -C, env.CANVAS_SIZE * 2, env.CANVAS_SIZE * 2);
      g.arc(C, C, LIQUID, 0, TAU, true);
    };
    const off = 4.5 * 1.25 * DPR;
    const passes = [
      [st.shadowDark || '#808ead', off],
      [st.dishInnerLight || '#f4f7fc', -off],
    ];
    for (const [color, o] of passes) {
      g.shadowColor = color;
      g.shadowOffsetX = o;
      g.shadowOffsetY = o;
      g.shadowBlur = 9 * 1.25 * DPR;
      g.fillStyle = '#000';
      outside();
      g.fill('evenodd');
    }
    g.restore();
    g.shadowColor = 'rgba(0, 0, 0, 0)';
    g.globalAlpha = 0.34;
    g.strokeStyle = st.shadowLight || '#f4f7fc';
    g.lineWidth = 1.25;
    g.beginPath();
    g.arc(C, C, LIQUID - 0.625, 0, TAU);
    g.stroke();
    innerShadow = c;
    innerShadowTurned = null;
  }
  function turnedInnerShadow() {
    if (!innerShadow) renderInnerShadow();
    if (!innerShadowTurned) {
      const c = makeCanvas(innerShadow.width, innerShadow.height);
      const g = c.getContext('2d');
      g.translate(c.width / 2, c.height / 2);
      g.rotate(st.turn || 0);
      g.translate(-c.width / 2, -c.height / 2);
      g.drawImage(innerShadow, 0, 0);
      innerShadowTurned = c;
    }
    return innerShadowTurned;
  }

  function background(dtSec) {
    const t = st.target || null;
    const key = t ? t.r + ',' + t.g + ',' + t.b + ',' + t.a : '';
    if (key !== targetKey) {
      targetKey = key;
      if (t && typeof t.ox === 'number' && typeof t.oy === 'number') {
        const from = overlay.a < NONE ? { r: t.r, g: t.g, b: t.b, a: 0 } : { r: overlay.r, g: overlay.g, b: overlay.b, a: overlay.a };
        wave = { from, ox: t.ox, oy: t.oy, p: 0 };
      } else {
        wave = null;
      }
    }
    if (wave) {
      wave.p += dtSec / WAVE_SEC;
      if (wave.p >= 1) wave = null;
    }
    const k = Math.min(2 * dtSec, 1);
    const ta = t ? t.a : 0;
    if (t) {
      if (overlay.a < NONE) {
        overlay.r = t.r;
        overlay.g = t.g;
        overlay.b = t.b;
      } else {
        overlay.r += (t.r - overlay.r) * k;
        overlay.g += (t.g - overlay.g) * k;
        overlay.b += (t.b - overlay.b) * k;
      }
    }
    overlay.a += (ta - overlay.a) * k;
    if (overlay.a <= NONE) return;
    const a = overlay.a;
    ctx.save();
    clipCircle(ctx, LIQUID);
    if (wave && t) {
      const R = Math.max(0.001, (2 * LIQUID + WAVE_EDGE) * Math.sqrt(wave.p));
      const grad = ctx.createRadialGradient(wave.ox, wave.oy, 0, wave.ox, wave.oy, R + WAVE_EDGE);
      grad.addColorStop(0, rgba(t, t.a));
      grad.addColorStop(R / (R + WAVE_EDGE), rgba(t, t.a));
      grad.addColorStop(1, rgba(wave.from, wave.from.a));
      ctx.fillStyle = grad;
    } else {
      ctx.fillStyle = rgba(overlay, a);
    }
    ctx.fillRect(0, 0, env.CANVAS_SIZE, env.CANVAS_SIZE);
    const ring = ctx.createRadialGradient(C, C, LIQUID - RING_WIDTH, C, C, LIQUID);
    ring.addColorStop(0, rgba(overlay, 0));
    ring.addColorStop(1, rgba(overlay, 0.5 * a));
    ctx.fillStyle = ring;
    ctx.fillRect(0, 0, env.CANVAS_SIZE, env.CANVAS_SIZE);
    ctx.globalAlpha = 0.5 * Math.min(1, a / 0.4);
    ctx.drawImage(turnedInnerShadow(), 0, 0, env.CANVAS_SIZE, env.CANVAS_SIZE);
    ctx.restore();
  }

  const ripples = [];
  function normaliseRipple(r) {
    return {
      kind: r.kind || null,
      x: +r.x || 0,
      y: +r.y || 0,
      radius: +r.radius || 0,
      life: r.life === undefined ? 1 : +r.life,
      fadePerSec: r.fadePerSec === undefined ? 0.85 : +r.fadePerSec,
      pxPerSec: r.pxPerSec === undefined ? 70 : +r.pxPerSec,
      gain: r.gain === undefined ? 1 : +r.gain,
      glints: r.glints | 0,
      phase: +r.phase || 0,
      rgb: Array.isArray(r.rgb) && r.rgb.length === 3 ? r.rgb.slice() : [180, 210, 245],
      clipDish: !!r.clipDish,
      glow: !!r.glow,
      ringless: !!r.ringless,
      maxRadius: r.maxRadius > 0 ? +r.maxRadius : 0,
    };
  }

  function addRipple(ripple, cap) {
    const r = normaliseRipple(ripple);
    if (cap > 0 && r.kind) {
      let same = 0;
      for (const q of ripples) if (q.kind === r.kind) same++;
      if (same >= cap) {
        const i = ripples.findIndex((q) => q.kind === r.kind);
        if (i >= 0) ripples.splice(i, 1);
      }
    }
    ripples.push(r);
  }

  const colorOf = (r, a) => 'rgba(' + r.rgb[0] + ', ' + r.rgb[1] + ', ' + r.rgb[2] + ', ' + a + ')';

  function glows() {
    let any = false;
    for (const r of ripples) if (r.glow && r.life > 0) any = true;
    if (!any) return;
    ctx.save();
    clipCircle(ctx, LIQUID);
    for (const r of ripples) {
      if (!r.glow || r.life <= 0) continue;
      const R = r.radius + 10;
      const grad = ctx.createRadialGradient(r.x, r.y, 0, r.x, r.y, R);
      grad.addColorStop(0, colorOf(r, 0.55 * r.life));
      grad.addColorStop(1, colorOf(r, 0));
      ctx.fillStyle = grad;
      ctx.beginPath();
      ctx.arc(r.x, r.y, R, 0, TAU);
      ctx.fill();
    }
    ctx.restore();
  }

  function drawRipple(r) {
    const G = r.gain;
    const width = (0.5 + 1.5 * r.life) * G;
    const a = Math.min(1, 0.2 * r.life * G);
    ctx.save();
    if (r.clipDish) {
      ctx.beginPath();
      ctx.arc(C, C, LIQUID, 0, TAU);
      ctx.clip();
    } else if (r.maxRadius) {
      ctx.beginPath();
      ctx.arc(r.x, r.y, r.maxRadius, 0, TAU);
      ctx.clip();
    }
    if (!r.ringless) {
      const n = Math.min(1, (0.3 * r.life * G * a * width) / (2.5066 * 5));
      const outer = r.radius + 15;
      const grad = ctx.createRadialGradient(r.x, r.y, 0, r.x, r.y, outer);
      const k0 = -r.radius / 5;
      grad.addColorStop(0, colorOf(r, n * Math.exp((-k0 * k0) / 2)));
      for (let k = -3; k <= 3; k++) {
        const at = r.radius + 5 * k;
        if (at > 0) grad.addColorStop(at / outer, colorOf(r, n * Math.exp((-k * k) / 2)));
      }
      ctx.fillStyle = grad;
      ctx.beginPath();
      ctx.arc(r.x, r.y, outer, 0, TAU);
      ctx.fill();
      ctx.strokeStyle = colorOf(r, a);
      ctx.lineWidth = width;
      ctx.beginPath();
      ctx.arc(r.x, r.y, Math.max(0, r.radius), 0, TAU);
      ctx.stroke();
    }
    if (r.glints > 0) {
      const turn = r.phase + 0.8 * (1 - r.life);
      const from = 1.3 * r.radius + 2;
      const to = from + 2 + 5 * r.life;
      ctx.strokeStyle = colorOf(r, Math.min(1, 0.3 * r.life * G));
      ctx.shadowColor = colorOf(r, 1);
      ctx.shadowBlur = 10 * DPR;
      ctx.lineWidth = 1.2;
      ctx.lineCap = 'round';
      ctx.beginPath();
      for (let i = 0; i < r.glints; i++) {
        const ang = turn + (TAU * i) / r.glints;
        const cx = Math.cos(ang);
        const sy = Math.sin(ang);
        ctx.moveTo(r.x + cx * from, r.y + sy * from);
        ctx.lineTo(r.x + cx * to, r.y + sy * to);
      }
      ctx.stroke();
    }
    ctx.restore();
  }

  function stepRipples(dtSec) {
    for (let i = 0; i < ripples.length; i++) {
      const r = ripples[i];
      r.radius += r.pxPerSec * dtSec;
      r.life -= r.fadePerSec * dtSec;
      if (r.life <= 0 || (r.maxRadius && r.radius >= r.maxRadius) || r.radius < 0) {
        ripples.splice(i, 1);
        i--;
      }
    }
    for (const r of ripples) drawRipple(r);
  }

  return {
    background,
    glows,
    ripples: stepRipples,
    addRipple,
    overlayA: () => overlay.a,
    overlayColor: () => ({ r: overlay.r, g: overlay.g, b: overlay.b, a: overlay.a }),
    themeChanged() {
      innerShadow = null;
      innerShadowTurned = null;
    },
    lightChanged() {
      innerShadowTurned = null;
    },
    rippleCount: () => ripples.length,
    rippleKinds: () => ripples.map((r) => r.kind),
  };
}
