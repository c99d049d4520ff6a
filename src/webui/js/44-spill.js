// The spill: when the window is shaken hard enough for the rim wave to crest, drops are thrown over
// the rim onto the window, where they cling to and slide over the controls, merge, dry and can be
// wiped away. Positions are window client pixels. Self-contained like every dish factory; its canvas
// context arrives with the geometry.
function createSpillScene(env) {
  const st = env.st;
  const makeCanvas = env.makeCanvas;
  const SWAP_SEC = env.SPILL_SWAP_SEC;
  const MAX_DROPS = 150;
  const TAU = Math.PI * 2;
  const THRESHOLD_MM = 7.5;
  const FAST_PX_PER_SEC = 500;
  const PUDDLE_R = 6.4;
  const MAX_R = 40;
  const MAX_SLIDE = 350;
  const SPRITE_BUDGET_MS = 3;
  const SPRITE_CACHE_PX = 2000000;
  const VARIANTS = 10;
  const TONES = {
    dark: { cast: 0.3, edge: 0.2, caustic: 0.3, spec: 1, core: 1, hsize: 1.4, wet: 0.14 },
    light: { cast: 0.3, edge: 0.45, caustic: 0.6, spec: 1, core: 0, hsize: 1, wet: 0.1 },
  };
  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
  const gauss = () => {
    let u = 0;
    while (u === 0) u = Math.random();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(TAU * Math.random());
  };
  const volumeOf = (r) => (r < PUDDLE_R ? r * r * r : PUDDLE_R * r * r);
  const radiusOf = (v) => (v < PUDDLE_R * PUDDLE_R * PUDDLE_R ? Math.cbrt(v) : Math.sqrt(v / PUDDLE_R));

  let geo = null;
  let ctx = null;
  const motion = { pdx: 0, pdy: 0, v1x: 0, v1y: 0, v2x: 0, v2y: 0, ax: 0, ay: 0, env: 0 };
  let obstacles = [];
  let floorY = Infinity;
  let throwing = false;
  let burstDebt = 0;
  let drops = [];
  let dirty = true;
  let sinceDraw = 0;
  let lastBox = null;
  const wipe = { down: false, onControl: false, x: 0, y: 0, px: 0, py: 0, t: 0 };

  // Outline variants: five harmonics each, fixed per scene.
  const variants = [];
  for (let v = 0; v < VARIANTS; v++) {
    const h = [];
    for (let k = 2; k <= 6; k++) h.push([k, (Math.random() * 0.06) / (k - 1), Math.random() * TAU]);
    variants.push(h);
  }

  function setGeometry(g) {
    geo = g;
    ctx = g.ctx;
    dirty = true;
    lastBox = null;
  }

  // Rounded-rectangle signed distance.
  function sdObstacle(o, x, y) {
    const rad = Math.min(o.rad || 0, o.hx, o.hy);
    const qx = Math.abs(x - o.cx) - (o.hx - rad);
    const qy = Math.abs(y - o.cy) - (o.hy - rad);
    const ox = Math.max(qx, 0);
    const oy = Math.max(qy, 0);
    return Math.hypot(ox, oy) + Math.min(Math.max(qx, qy), 0) - rad;
  }

  function setObstacles(list, appearSec) {
    const next = [];
    let floor = Infinity;
    for (const o of list) {
      if (o.floor) {
        floor = Math.min(floor, o.cy - o.hy);
        continue;
      }
      next.push(Object.assign({}, o, { wait: o.coming ? appearSec || 0 : 0, fade: o.coming ? 0 : 1 }));
    }
    // Drops resting against an obstacle that went away start to flow.
    for (const old of obstacles) {
      const still = next.some((o) => Math.abs(o.cx - old.cx) < 1 && Math.abs(o.cy - old.cy) < 1 && Math.abs(o.hx - old.hx) < 1 && Math.abs(o.hy - old.hy) < 1);
      if (still) continue;
      for (const d of drops) {
        if (d.air) continue;
        const sd = sdObstacle(old, d.x, d.y);
        if (sd < d.r * 1.3 + 2) {
          const e = 0.5;
          const gx = sdObstacle(old, d.x + e, d.y) - sdObstacle(old, d.x - e, d.y);
          const gy = sdObstacle(old, d.x, d.y + e) - sdObstacle(old, d.x, d.y - e);
          const gl = Math.hypot(gx, gy) || 1;
          d.vx += (gx / gl) * 140;
          d.vy += (gy / gl) * 140;
          d.flow = 0.4;
          d.moving = true;
        }
      }
    }
    obstacles = next;
    floorY = floor;
    dirty = true;
  }

  function pushMotion(dx, dy) {
    motion.pdx += dx;
    motion.pdy += dy;
  }

  function insideFrame(x, y) {
    if (!geo) return false;
    const r = geo.frameR || 0;
    if (x < 0 || y < 0 || x > geo.w || y > geo.h) return false;
    const cx = Math.min(Math.max(x, r), geo.w - r);
    const cy = Math.min(Math.max(y, r), geo.h - r);
    return Math.hypot(x - cx, y - cy) <= r;
  }

  function newDrop(x, y, r, color) {
    if (drops.length >= MAX_DROPS) return null;
    const d = {
      x,
      y,
      vx: 0,
      vy: 0,
      z: 0,
      vz: 0,
      r,
      startR: r,
      broke: false,
      thick: 1,
      air: false,
      flow: 0,
      moving: false,
      held: -1,
      trail: 0,
      variant: Math.floor(Math.random() * VARIANTS),
      bulge: Math.random() * 0.08,
      color: { r: color.r, g: color.g, b: color.b, a: color.a },
    };
    drops.push(d);
    return d;
  }

  function burst(angle, spread, n, color) {
    if (!geo) return;
    const strength = Math.min(2, Math.max(0, n));
    let volume = 6000 * Math.max(0.3, strength) * (0.5 + Math.random());
    const sheetVolume = 0.85 * volume;
    let sheetLeft = sheetVolume;
    const speedK = Math.sqrt(0.6 + 0.4 * strength);
    while (sheetLeft > 1 && drops.length < MAX_DROPS) {
      let r;
      do r = 22 * (0.8 + 0.2 * strength) * Math.exp(0.25 * gauss());
      while (r > 32);
      r = Math.min(r, radiusOf(sheetLeft));
      if (r < 0.8) break;
      sheetLeft -= volumeOf(r);
      const a = angle + (Math.random() * 2 - 1) * 0.7 * spread;
      const d = newDrop(geo.cx + Math.cos(a) * geo.rimR, geo.cy + Math.sin(a) * geo.rimR, r, color);
      if (!d) break;
      const sp = (90 + Math.random() * 130) * speedK;
      d.vx = Math.cos(a) * sp;
      d.vy = Math.sin(a) * sp;
      d.flow = 0.6;
      d.moving = true;
    }
    let left = volume - sheetVolume;
    while (left > 0.5 && drops.length < MAX_DROPS) {
      const r = Math.max(0.8, 6 * (0.8 + 0.2 * strength) * Math.exp(0.5 * gauss()));
      left -= volumeOf(r);
      const a = angle + (Math.random() * 2 - 1) * spread;
      const speed = 260 * speedK * Math.exp(0.3 * gauss()) * Math.pow(2.5 / r, 0.35);
      const el = ((20 + Math.random() * 50) * Math.PI) / 180;
      const launch = (rr, sp) => {
        const d = newDrop(geo.cx + Math.cos(a) * geo.liquidR, geo.cy + Math.sin(a) * geo.liquidR, rr, color);
        if (!d) return;
        d.air = true;
        d.vx = Math.cos(a) * sp * Math.cos(el);
        d.vy = Math.sin(a) * sp * Math.cos(el);
        d.vz = sp * Math.sin(el);
        d.z = 0.01;
      };
      launch(r, speed);
      if (r > 2.5 && Math.random() < 0.5) launch(Math.max(0.8, r * 0.45), speed * 0.85);
    }
    volume = 0;
    dirty = true;
  }

  function staticThreshold(d) {
    let t = d.r <= PUDDLE_R ? 1.35e5 / (d.r * d.r) : 1.35e5 / (PUDDLE_R * d.r);
    t = Math.max(6e3, Math.min(1.2e5, t));
    if (d.flow > 0) t *= 0.08;
    if (floorY < Infinity) {
      const above = floorY - d.y;
      if (above < 50) t *= 1 + 11 * Math.max(0, Math.min(1, 1 - above / 50));
    }
    return t;
  }

  function extentOf(d) {
    return d.r * (1.15 + d.bulge) + 0.5;
  }

  function allowedOverlap(d, o, i) {
    if (o.sink || o.dish || d.held === i) return 0;
    if (d.r > PUDDLE_R) return 0.45 * d.r * Math.min(1, d.r / PUDDLE_R - 1);
    return 0;
  }

  function freeAt(d, x, y, overlapScale) {
    const e = extentOf(d);
    for (let i = 0; i < obstacles.length; i++) {
      const o = obstacles[i];
      if (o.wait > 0) continue;
      if (sdObstacle(o, x, y) < e - allowedOverlap(d, o, i) * overlapScale) return false;
    }
    return y <= floorY - e;
  }

  function resolveObstacles(d) {
    const e = extentOf(d);
    for (let pass = 0; pass < 3; pass++) {
      let moved = false;
      for (let i = 0; i < obstacles.length; i++) {
        const o = obstacles[i];
        if (o.wait > 0) continue;
        const need = e - allowedOverlap(d, o, i);
        const sd = sdObstacle(o, d.x, d.y);
        if (sd >= need) continue;
        const h = 0.5;
        let gx = sdObstacle(o, d.x + h, d.y) - sdObstacle(o, d.x - h, d.y);
        let gy = sdObstacle(o, d.x, d.y + h) - sdObstacle(o, d.x, d.y - h);
        const gl = Math.hypot(gx, gy);
        if (gl < 1e-6) {
          gx = 0;
          gy = -1;
        } else {
          gx /= gl;
          gy /= gl;
        }
        d.x += gx * (need - sd);
        d.y += gy * (need - sd);
        const vn = d.vx * gx + d.vy * gy;
        if (vn < 0) {
          d.vx -= vn * gx;
          d.vy -= vn * gy;
        }
        d.held = i;
        moved = true;
      }
      if (d.y > floorY - e) {
        d.y = floorY - e;
        if (d.vy > 0) d.vy = 0;
        moved = true;
      }
      if (!moved) return;
    }
    if (freeAt(d, d.x, d.y, 1)) return;
    for (const scale of [0.5, 0]) if (freeAt(d, d.x, d.y, scale)) return;
    for (let ring = 2; ring <= 80; ring += 2) {
      for (let k = 0; k < 16; k++) {
        const a = (TAU * k) / 16;
        const x = d.x + Math.cos(a) * ring;
        const y = d.y + Math.sin(a) * ring;
        if (freeAt(d, x, y, 0)) {
          d.x = x;
          d.y = y;
          return;
        }
      }
    }
  }

  function mixColor(a, va, b, vb) {
    const V = va + vb;
    const alpha = (a.a * va + b.a * vb) / V;
    const out = { r: 0, g: 0, b: 0, a: alpha };
    for (const c of ['r', 'g', 'b']) {
      const density = (col, x) => -Math.log(Math.max(1e-4, 1 - col.a * (1 - x / 255)));
      const D = (density(a, a[c]) * va + density(b, b[c]) * vb) / V;
      const t = Math.exp(-D);
      out[c] = alpha > 1e-4 ? Math.max(0, Math.min(255, 255 * (1 - (1 - t) / alpha))) : (a[c] * va + b[c] * vb) / V;
    }
    return out;
  }

  function mergeDrops() {
    for (let i = 0; i < drops.length; i++) {
      const a = drops[i];
      if (a.gone || a.air) continue;
      for (let j = i + 1; j < drops.length; j++) {
        const b = drops[j];
        if (b.gone || b.air) continue;
        const d = Math.hypot(a.x - b.x, a.y - b.y);
        if (d >= a.r + b.r) continue;
        const big = a.r >= b.r ? a : b;
        const small = big === a ? b : a;
        const vb = volumeOf(big.r);
        const vs = volumeOf(small.r);
        const V = vb + vs;
        big.color = mixColor(big.color, vb, small.color, vs);
        big.x = (big.x * vb + small.x * vs) / V;
        big.y = (big.y * vb + small.y * vs) / V;
        big.vx = (big.vx * vb + small.vx * vs) / V;
        big.vy = (big.vy * vb + small.vy * vs) / V;
        big.r = Math.min(MAX_R, radiusOf(V));
        big.startR = Math.max(big.startR, big.r);
        small.gone = true;
        dirty = true;
      }
    }
  }

  function stepDrops(dt) {
    const fx = -0.4 * motion.ax;
    const fy = -0.4 * motion.ay;
    const born = [];
    for (const d of drops) {
      if (d.gone) continue;
      const ox = d.x;
      const oy = d.y;
      if (d.air) {
        d.x += d.vx * dt;
        d.y += d.vy * dt;
        d.vz -= 1600 * dt;
        d.z += d.vz * dt;
        if (d.z <= 0) {
          d.z = 0;
          d.air = false;
          d.vx *= 0.3;
          d.vy *= 0.3;
          d.moving = true;
          if (!insideFrame(d.x, d.y)) d.gone = true;
          else if (geo && Math.hypot(d.x - geo.cx, d.y - geo.cy) < geo.liquidR) d.gone = true;
          else if (d.r > 4 && Math.random() < 0.3) born.push([d.x + (Math.random() - 0.5) * d.r * 3, d.y + (Math.random() - 0.5) * d.r * 3, d.r * 0.35, d.color]);
        }
        dirty = true;
        continue;
      }
      d.flow = Math.max(0, d.flow - dt);
      const T = staticThreshold(d);
      const speed = Math.hypot(d.vx, d.vy);
      const force = Math.hypot(fx, fy);
      if (!d.moving && force > T) d.moving = true;
      if (d.moving) {
        const kin = 0.7 * T;
        d.vx += fx * dt;
        d.vy += fy * dt;
        const s = Math.hypot(d.vx, d.vy);
        const slow = kin * dt;
        if (s <= slow && force <= T) {
          d.vx = 0;
          d.vy = 0;
          d.moving = false;
        } else if (s > 0) {
          const ns = Math.min(MAX_SLIDE, Math.max(0, s - slow));
          d.vx = (d.vx / s) * ns;
          d.vy = (d.vy / s) * ns;
        }
        d.x += d.vx * dt;
        d.y += d.vy * dt;
      } else if (speed > 0) {
        d.vx = 0;
        d.vy = 0;
      }
      resolveObstacles(d);
      if (!insideFrame(d.x, d.y)) {
        // Slid off the window's edge.
        d.gone = true;
        dirty = true;
        continue;
      }
      const moved = Math.hypot(d.x - ox, d.y - oy);
      if (moved > 0.01) dirty = true;
      if (moved > 0 && d.r > 1.5) {
        d.trail += moved;
        const every = 20 + 6 * d.r;
        if (d.trail >= every) {
          d.trail -= every;
          const tr = Math.max(0.5, d.r * 0.22);
          const left = volumeOf(d.r) - volumeOf(tr);
          if (left > 0) {
            d.r = radiusOf(left);
            born.push([ox, oy, tr, d.color]);
          }
        }
      }
      // Drying: thick drops thin first, then shrink; big ones break up once on the way.
      const w = (0.12 / (2 * Math.max(d.r, 0.3)) + 0.05) * dt * Math.max(1, d.r / PUDDLE_R);
      if (d.thick > 0.4) d.thick -= (2 * w) / Math.max(d.r, 1);
      else d.r -= 1.6 * w;
      if (!d.broke && d.startR > 5.12 && d.r <= 0.8 * d.startR) {
        d.broke = true;
        const parts = 3 + Math.floor(d.r / 8);
        const each = radiusOf(volumeOf(d.r) / parts);
        d.r = each;
        for (let p = 1; p < parts; p++) {
          const a = (TAU * p) / parts + Math.random();
          born.push([d.x + Math.cos(a) * d.r * 1.5, d.y + Math.sin(a) * d.r * 1.5, each, d.color]);
        }
        dirty = true;
      }
      if (d.r < 0.3) {
        d.gone = true;
        dirty = true;
      }
    }
    for (const [x, y, r, color] of born) {
      const d = newDrop(x, y, r, color);
      if (d) d.broke = true;
    }
    mergeDrops();
    drops = drops.filter((d) => !d.gone);
  }

  function stepObstacles(dt) {
    for (const o of obstacles) {
      if (o.wait > 0) {
        o.wait = Math.max(0, o.wait - dt);
        continue;
      }
      if (o.fade < 1) {
        o.fade = Math.min(1, o.fade + dt / SWAP_SEC);
        dirty = true;
      }
    }
  }

  function poke(x, y, down, t) {
    if (down && !wipe.down) {
      wipe.down = true;
      wipe.onControl = obstacles.some((o) => !o.dish && o.wait <= 0 && sdObstacle(o, x, y) <= 0);
      wipe.px = wipe.x = x;
      wipe.py = wipe.y = y;
      wipe.t = t;
      return;
    }
    if (!down) {
      wipe.down = false;
      return;
    }
    wipe.px = wipe.x;
    wipe.py = wipe.y;
    wipe.x = x;
    wipe.y = y;
    const dt = Math.min(0.05, Math.max(0.001, (t - wipe.t) / 1000));
    wipe.t = t;
    if (wipe.onControl) return;
    const sx = wipe.x - wipe.px;
    const sy = wipe.y - wipe.py;
    const len2 = sx * sx + sy * sy;
    const speed = Math.sqrt(len2) / dt;
    for (const d of drops) {
      if (d.air) continue;
      const u = len2 > 0 ? Math.max(0, Math.min(1, ((d.x - wipe.px) * sx + (d.y - wipe.py) * sy) / len2)) : 0;
      const dist = Math.hypot(d.x - (wipe.px + sx * u), d.y - (wipe.py + sy * u));
      const reach = d.r + 16;
      if (dist >= reach) continue;
      const m = 1 - dist / reach;
      const loss = 150 * m * Math.PI * Math.min(d.r, 12) ** 2 * (1 + speed / 300) * dt;
      const left = volumeOf(d.r) - loss;
      if (left <= volumeOf(0.3)) d.gone = true;
      else d.r = radiusOf(left);
      d.x += sx * m;
      d.y += sy * m;
      dirty = true;
    }
    drops = drops.filter((d) => !d.gone);
  }

  // Sprites: per size level, outline variant, tone, light and resolution; baked within a budget.
  const sprites = new Map();
  let spritePixels = 0;
  let bakeSpent = 0;
  function spriteFor(d, scale) {
    const tone = st.dark ? 'dark' : 'light';
    const level = Math.max(0, Math.round(Math.log2(Math.max(0.5, d.r)) * 4));
    const lx = Math.round((st.lightSx || 1) / 0.03);
    const ly = Math.round((st.lightSy || 1) / 0.03);
    const color = d.color;
    const colorKey = Math.round(color.r / 16) + '.' + Math.round(color.g / 16) + '.' + Math.round(color.b / 16) + '.' + Math.round(color.a * 10);
    const res = scale;
    const key = tone + level + ':' + d.variant + ':' + lx + ',' + ly + ':' + colorKey + '@' + res;
    let s = sprites.get(key);
    if (s) return s;
    if (bakeSpent > SPRITE_BUDGET_MS) {
      const low = tone + level + ':' + d.variant + ':' + lx + ',' + ly + ':' + colorKey + '@' + Math.max(0.5, res / 2);
      return sprites.get(low) || null;
    }
    const t0 = now();
    const r = Math.pow(2, level / 4);
    const pad = 4;
    const size = Math.max(4, Math.ceil((r * 2.6 + pad * 2) * res));
    const c = makeCanvas(size, size);
    const g = c.getContext('2d');
    const T = TONES[tone];
    g.setTransform(res, 0, 0, res, (size / 2) * 1, (size / 2) * 1);
    const outline = () => {
      g.beginPath();
      const h = variants[d.variant];
      for (let k = 0; k <= 48; k++) {
        const a = (TAU * k) / 48;
        let rr = 1;
        for (const [n, amp, ph] of h) rr += amp * Math.sin(n * a + ph);
        const x = Math.cos(a) * r * rr;
        const y = Math.sin(a) * r * rr;
        if (k === 0) g.moveTo(x, y);
        else g.lineTo(x, y);
      }
      g.closePath();
    };
    const lxv = (st.lightSx || 1) / Math.SQRT2;
    const lyv = (st.lightSy || 1) / Math.SQRT2;
    g.save();
    g.translate(lxv * r * 0.25, lyv * r * 0.25);
    outline();
    g.fillStyle = 'rgba(0, 0, 0, ' + T.cast * 0.5 + ')';
    g.fill();
    g.restore();
    outline();
    const tint = 'rgba(' + Math.round(color.r) + ', ' + Math.round(color.g) + ', ' + Math.round(color.b) + ', ' + Math.max(T.wet, color.a * 0.8) + ')';
    const body = g.createRadialGradient(lxv * r * 0.3, lyv * r * 0.3, 0, 0, 0, r * 1.05);
    body.addColorStop(0, 'rgba(255, 255, 255, ' + T.caustic * 0.35 + ')');
    body.addColorStop(0.6, tint);
    body.addColorStop(1, 'rgba(0, 0, 0, ' + T.edge * 0.6 + ')');
    g.fillStyle = body;
    g.fill();
    g.lineWidth = Math.max(0.6, r * 0.12);
    g.strokeStyle = 'rgba(0, 0, 0, ' + T.edge * 0.5 + ')';
    g.stroke();
    const hs = r * 0.28 * T.hsize;
    const spec = g.createRadialGradient(-lxv * r * 0.4, -lyv * r * 0.4, 0, -lxv * r * 0.4, -lyv * r * 0.4, hs);
    spec.addColorStop(0, 'rgba(255, 255, 255, ' + 0.85 * T.spec + ')');
    spec.addColorStop(1, 'rgba(255, 255, 255, 0)');
    g.fillStyle = spec;
    g.beginPath();
    g.arc(-lxv * r * 0.4, -lyv * r * 0.4, hs, 0, TAU);
    g.fill();
    if (T.core > 0) {
      g.fillStyle = 'rgba(255, 255, 255, ' + 0.12 * T.core + ')';
      g.beginPath();
      g.arc(0, 0, r * 0.35, 0, TAU);
      g.fill();
    }
    s = { canvas: c, r, size, res };
    spritePixels += size * size;
    if (spritePixels > SPRITE_CACHE_PX) {
      sprites.clear();
      spritePixels = size * size;
    }
    sprites.set(key, s);
    bakeSpent += now() - t0;
    return s;
  }

  function roundRectPath(c, o) {
    const rad = Math.min(o.rad || 0, o.hx, o.hy);
    const x = o.cx - o.hx;
    const y = o.cy - o.hy;
    const w = o.hx * 2;
    const h = o.hy * 2;
    c.moveTo(x + rad, y);
    c.arcTo(x + w, y, x + w, y + h, rad);
    c.arcTo(x + w, y + h, x, y + h, rad);
    c.arcTo(x, y + h, x, y, rad);
    c.arcTo(x, y, x + w, y, rad);
    c.closePath();
  }

  function drawDrop(d) {
    const dpr = geo.dpr || 1;
    const s = spriteFor(d, dpr);
    const lift = d.air ? 1 + Math.min(1.5, d.z / 200) : 1;
    const cut = [];
    for (let i = 0; i < obstacles.length; i++) {
      const o = obstacles[i];
      if (o.wait > 0 || o.dish) continue;
      if ((o.sink || d.r > PUDDLE_R || d.held === i) && sdObstacle(o, d.x, d.y) < d.r * 1.2) cut.push(o);
    }
    ctx.save();
    if (cut.length) {
      ctx.beginPath();
      ctx.rect(0, 0, geo.w, geo.h);
      for (const o of cut) roundRectPath(ctx, o);
      ctx.clip('evenodd');
    }
    if (s) {
      const size = (s.size / s.res) * (d.r / s.r) * lift;
      ctx.globalAlpha = d.air ? 0.9 : 1;
      ctx.drawImage(s.canvas, d.x - size / 2, d.y - size / 2, size, size);
    }
    ctx.restore();
    if (cut.length) {
      ctx.save();
      ctx.beginPath();
      ctx.arc(d.x, d.y, d.r * 1.15, 0, TAU);
      ctx.clip();
      ctx.lineWidth = 2.4;
      for (const o of cut) {
        ctx.strokeStyle = o.sink ? 'rgba(0, 4, 12, ' + 0.35 * o.fade + ')' : 'rgba(255, 255, 255, ' + 0.55 * o.fade + ')';
        ctx.beginPath();
        roundRectPath(ctx, o);
        ctx.stroke();
      }
      ctx.restore();
    }
  }

  function dropsBox() {
    if (!drops.length) return null;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const d of drops) {
      const e = d.r * 2.5 + 6;
      x0 = Math.min(x0, d.x - e);
      y0 = Math.min(y0, d.y - e);
      x1 = Math.max(x1, d.x + e);
      y1 = Math.max(y1, d.y + e);
    }
    return [x0, y0, x1, y1];
  }

  function paint(dtSec, rimPeak, overlayColor) {
    const dt = Math.max(0, Math.min(0.1, dtSec || 0));
    if (dt > 0) {
      const vx = motion.pdx / dt;
      const vy = motion.pdy / dt;
      motion.pdx = 0;
      motion.pdy = 0;
      const f = 1 - Math.exp(-TAU * dt * (2 + 0.005 * Math.hypot(vx, vy)));
      motion.v1x += (vx - motion.v1x) * f;
      motion.v1y += (vy - motion.v1y) * f;
      const ox = motion.v2x;
      const oy = motion.v2y;
      motion.v2x += (motion.v1x - motion.v2x) * f;
      motion.v2y += (motion.v1y - motion.v2y) * f;
      motion.ax = (motion.v2x - ox) / dt;
      motion.ay = (motion.v2y - oy) / dt;
      motion.env = Math.max(Math.hypot(motion.v1x, motion.v1y), motion.env * Math.exp(-dt / 0.06));
    }
    const threshold = motion.env >= FAST_PX_PER_SEC ? THRESHOLD_MM : Infinity;
    const peak = rimPeak ? rimPeak[0] : 0;
    const color = overlayColor && overlayColor.a > 0.003 ? overlayColor : { r: 180, g: 205, b: 235, a: 0 };
    if (peak > threshold && geo) {
      const n = (peak - THRESHOLD_MM) / THRESHOLD_MM;
      if (!throwing) {
        throwing = true;
        burstDebt = 0;
        burst(rimPeak[1], rimPeak[2], n, color);
      } else {
        burstDebt += Math.min(7, 4 * n) * dt;
        while (burstDebt >= 1) {
          burstDebt -= 1;
          burst(rimPeak[1], rimPeak[2], n, color);
        }
      }
    } else {
      throwing = false;
    }
    if (dt > 0) {
      stepObstacles(dt);
      stepDrops(dt);
    }
    if (!ctx || !geo) return;
    sinceDraw += dt;
    if (!dirty && sinceDraw < 0.25) return;
    if (!dirty && !drops.length && !lastBox) return;
    sinceDraw = 0;
    dirty = false;
    bakeSpent = 0;
    const dpr = geo.dpr || 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const box = dropsBox();
    const clear = [lastBox, box].filter(Boolean);
    if (clear.length) {
      const x0 = Math.max(0, Math.min(...clear.map((b) => b[0])));
      const y0 = Math.max(0, Math.min(...clear.map((b) => b[1])));
      const x1 = Math.min(geo.w, Math.max(...clear.map((b) => b[2])));
      const y1 = Math.min(geo.h, Math.max(...clear.map((b) => b[3])));
      if (x1 > x0 && y1 > y0) ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
    }
    lastBox = box;
    for (const d of drops) drawDrop(d);
  }

  return {
    setGeometry,
    setObstacles,
    pushMotion,
    paint,
    poke,
    count: () => drops.length,
    drops: () => drops.map((d) => ({ x: d.x, y: d.y, r: d.r, air: d.air })),
    addDropForTesting: (x, y, r) => newDrop(x, y, r, { r: 180, g: 205, b: 235, a: 0 }),
  };
}
