#!/usr/bin/env node
// Makes the page's four anodised-grain tiles (160 x 160 RGBA PNG, seamless when repeated) with a fixed
// seed, so the committed files can be rebuilt byte for byte. No dependencies: the PNG is written with
// uncompressed deflate blocks, which every zlib reads and which does not depend on a zlib version.
//
//   node tools/textures/make-textures.js [output folder]     (default: src/webui/assets)
'use strict';

const fs = require('fs');
const path = require('path');

const SIZE = 160;

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Value noise on a lattice that wraps at the tile size, so the left edge continues the right one.
function wrappedNoise(random, period) {
  const lattice = new Float64Array(period * period);
  for (let i = 0; i < lattice.length; i++) lattice[i] = random() * 2 - 1;
  const at = (x, y) => lattice[(((y % period) + period) % period) * period + (((x % period) + period) % period)];
  const smooth = (t) => t * t * (3 - 2 * t);
  return (u, v) => {
    const x = u * period;
    const y = v * period;
    const x0 = Math.floor(x);
    const y0 = Math.floor(y);
    const fx = smooth(x - x0);
    const fy = smooth(y - y0);
    const a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
  };
}

// Brushed grain: a streaky low-frequency layer stretched along x, fine speckle, and a few pits.
function grainField(seed) {
  const random = mulberry32(seed);
  const streak = wrappedNoise(random, 5);
  const mid = wrappedNoise(random, 20);
  const fine = wrappedNoise(random, 80);
  const field = new Float64Array(SIZE * SIZE);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const u = x / SIZE;
      const v = y / SIZE;
      const speckle = random() * 2 - 1;
      field[y * SIZE + x] = 0.12 * streak(u, v) + 0.18 * mid(u, v) + 0.2 * fine(u, v) + 0.5 * speckle;
    }
  }
  return field;
}

const VARIANTS = [
  { file: 'anodizeGrain.png', seed: 0x51a7e1, light: [255, 255, 255], dark: [96, 108, 138], alpha: 0.1 },
  { file: 'anodizeGrainDark.png', seed: 0x51a7e2, light: [132, 146, 176], dark: [0, 3, 10], alpha: 0.14 },
  { file: 'anodizeGrainRecess.png', seed: 0x51a7e3, light: [250, 252, 255], dark: [80, 92, 122], alpha: 0.16 },
  { file: 'anodizeGrainRecessDark.png', seed: 0x51a7e4, light: [110, 124, 154], dark: [0, 2, 8], alpha: 0.2 },
];

function texturePixels(variant) {
  const field = grainField(variant.seed);
  const rgba = Buffer.alloc(SIZE * SIZE * 4);
  for (let i = 0; i < field.length; i++) {
    const g = Math.max(-1, Math.min(1, field[i]));
    const tone = g >= 0 ? variant.light : variant.dark;
    const strength = Math.abs(g);
    rgba[i * 4] = tone[0];
    rgba[i * 4 + 1] = tone[1];
    rgba[i * 4 + 2] = tone[2];
    rgba[i * 4 + 3] = Math.round(255 * variant.alpha * Math.min(1, strength * 1.6));
  }
  return rgba;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function adler32(buf) {
  let a = 1;
  let b = 0;
  for (const x of buf) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  return ((b << 16) | a) >>> 0;
}

function storedZlib(data) {
  const parts = [Buffer.from([0x78, 0x01])];
  for (let off = 0; off < data.length || off === 0; off += 65535) {
    const block = data.subarray(off, Math.min(data.length, off + 65535));
    const last = off + 65535 >= data.length ? 1 : 0;
    const header = Buffer.alloc(5);
    header[0] = last;
    header.writeUInt16LE(block.length, 1);
    header.writeUInt16LE(~block.length & 0xffff, 3);
    parts.push(header, block);
    if (last) break;
  }
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(adler32(data));
  parts.push(tail);
  return Buffer.concat(parts);
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function encodePng(rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(SIZE, 0);
  ihdr.writeUInt32BE(SIZE, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let y = 0; y < SIZE; y++) {
    raw[y * (SIZE * 4 + 1)] = 0; // no filter
    rgba.copy(raw, y * (SIZE * 4 + 1) + 1, y * SIZE * 4, (y + 1) * SIZE * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', storedZlib(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function makeTextures(outDir) {
  fs.mkdirSync(outDir, { recursive: true });
  const written = [];
  for (const variant of VARIANTS) {
    const file = path.join(outDir, variant.file);
    fs.writeFileSync(file, encodePng(texturePixels(variant)));
    written.push(file);
  }
  return written;
}

module.exports = { makeTextures, VARIANTS, SIZE };

if (require.main === module) {
  const outDir = process.argv[2] || path.join(__dirname, '..', '..', 'src', 'webui', 'assets');
  for (const file of makeTextures(outDir)) console.log(file);
}
