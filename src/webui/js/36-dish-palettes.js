// Dish constants, palettes and motif shapes: plain data handed to the dish factories (on the main
// thread or copied into the worker), plus the theme-dependent colour lookup of the page.

const CANVAS_SIZE = 300;
const CANVAS_DPR = Math.round(240 * Math.min(window.devicePixelRatio || 1, 3)) / 300;
const DISH_CSS_SIZE = 240;
const DISH_CSS_TO_UNITS = CANVAS_SIZE / DISH_CSS_SIZE;
const DISH_INNER_RADIUS_PX = 134;
const DISH_COORD_SCALE = 0.9;
const CELL_STRIDE = 13;
const CELL_POINTS = 22;
const CELL_INTERPOLATE = true;
const MOTIF_IDS = [
  'spade',
  'clover',
  'heart',
  'diamond',
  'crown',
  'gear',
  'star',
  'bolt',
  'puzzle',
  'bell',
  'leaf',
  'flower',
  'controller',
  'ribbon',
  'moon',
];
const MOTIF_SCALE = 1.6;
const CELL_RIM_WIDTH = 0.07;
const CELL_RIM_LIGHT_OUTER = 0.33;
const CELL_RIM_SHADE_OUTER = 0.22;
const cellRadiusPx = (mass) => 4 + 3.5 * mass;

const WAVEFORM_PALETTE = [
  ['#A9D1FD', '#B8A1FB'],
  ['#FCD9EC', '#FDB8C0'],
  ['#FCDA6F', '#FDC58E'],
  ['#A1F2BF', '#AFB5BE'],
];
const DISPLAY_PALETTE_LIGHT = [
  ['#80BAFD', '#C7ADFD'],
  ['#FDA095', '#FAAADC'],
  ['#B4D76B', '#F4BC6C'],
  ['#68D4A7', '#42DEF1'],
];
const DISPLAY_PALETTE_DARK = [
  ['#80BAFD', '#C7ADFD'],
  ['#FDA095', '#FDACDE'],
  ['#BDE075', '#FDC474'],
  ['#8EF7C9', '#5BEBFE'],
];
const FLAT_WAVEFORM = WAVEFORM_PALETTE.flat().map((c) => c.toUpperCase());

function drawnPalette() {
  return isDarkTheme() ? DISPLAY_PALETTE_DARK : DISPLAY_PALETTE_LIGHT;
}

function displayColor(canonical) {
  const i = FLAT_WAVEFORM.indexOf(String(canonical).toUpperCase());
  if (i < 0) return '#80BAFD';
  return drawnPalette().flat()[i];
}

// Water and spill constants (millimetres and seconds inside the water scene).
const WATER_N = 80;
const WATER_CELL = CANVAS_SIZE / WATER_N;
const WATER_TONE_LIGHT = { shine: [255, 255, 255], shade: [70, 100, 150], shineA: 0.55, shadeA: 0.22 };
const WATER_TONE_DARK = { shine: [175, 200, 235], shade: [0, 4, 12], shineA: 0.3, shadeA: 0.45 };
const SPILL_SWAP_SEC = 0.15;

// Motif outlines in a 100 x 100 box centred at (50, 50); the page's SVG symbols carry the same paths.
const MOTIF_SHAPES = {
  normal: {
    parts: [
      { d: 'M50 12C71 12 88 29 88 50C88 71 71 88 50 88C29 88 12 71 12 50C12 29 29 12 50 12Z', sw: 0 },
    ],
  },
  spade: {
    parts: [
      { d: 'M50 12C60 28 84 40 84 58C84 70 74 78 63 76C58 75 55 72 53 69L57 88H43L47 69C45 72 42 75 37 76C26 78 16 70 16 58C16 40 40 28 50 12Z', sw: 3 },
    ],
  },
  clover: {
    parts: [
      { d: 'M47 58L53 58L57 88L43 88Z', sw: 2.5 },
      { d: 'M35 29A15 15 0 1 0 65 29A15 15 0 1 0 35 29Z', sw: 0 },
      { d: 'M14 49A15 15 0 1 0 44 49A15 15 0 1 0 14 49Z', sw: 0 },
      { d: 'M56 49A15 15 0 1 0 86 49A15 15 0 1 0 56 49Z', sw: 0 },
      { d: 'M39 55A11 11 0 1 0 61 55A11 11 0 1 0 39 55Z', sw: 0 },
    ],
  },
  heart: {
    size: 0.92,
    parts: [
      { d: 'M50 86C34 72 12 58 12 36C12 22 23 12 35 12C42 12 47 16 50 22C53 16 58 12 65 12C77 12 88 22 88 36C88 58 66 72 50 86Z', sw: 2.5 },
    ],
  },
  diamond: {
    parts: [
      { d: 'M50 8Q54 8 57 12L84 45Q88 50 84 55L57 88Q54 92 50 92Q46 92 43 88L16 55Q12 50 16 45L43 12Q46 8 50 8Z', sw: 3 },
    ],
  },
  crown: {
    core: [50, 58],
    parts: [
      { d: 'M20 62L16 34L35 48L50 26L65 48L84 34L80 62Z', sw: 6.5 },
      { d: 'M29 64H71A5 5 0 0 1 76 69V71A5 5 0 0 1 71 76H29A5 5 0 0 1 24 71V69A5 5 0 0 1 29 64Z', sw: 0 },
      { d: 'M10 30A6 6 0 1 0 22 30A6 6 0 1 0 10 30Z', sw: 0 },
      { d: 'M44 22A6 6 0 1 0 56 22A6 6 0 1 0 44 22Z', sw: 0 },
      { d: 'M78 30A6 6 0 1 0 90 30A6 6 0 1 0 78 30Z', sw: 0 },
    ],
  },
  gear: {
    parts: [
      { d: 'M43 12L57 12L59 28L41 28Z', sw: 3 },
      { d: 'M71.92 18.18L81.82 28.08L71.92 40.81L59.19 28.08Z', sw: 3 },
      { d: 'M88 43L88 57L72 59L72 41Z', sw: 3 },
      { d: 'M81.82 71.92L71.92 81.82L59.19 71.92L71.92 59.19Z', sw: 3 },
      { d: 'M57 88L43 88L41 72L59 72Z', sw: 3 },
      { d: 'M28.08 81.82L18.18 71.92L28.08 59.19L40.81 71.92Z', sw: 3 },
      { d: 'M12 57L12 43L28 41L28 59Z', sw: 3 },
      { d: 'M18.18 28.08L28.08 18.18L40.81 28.08L28.08 40.81Z', sw: 3 },
      { d: 'M24 50A26 26 0 1 0 76 50A26 26 0 1 0 24 50Z', sw: 0 },
    ],
  },
  star: {
    size: 0.92,
    parts: [
      { d: 'M50 13L59.99 39.25L88.04 40.64L66.17 58.25L73.51 85.36L50 70L26.49 85.36L33.83 58.25L11.96 40.64L40.01 39.25Z', sw: 6 },
    ],
  },
  bolt: {
    parts: [
      { d: 'M58 12L28 54H48L42 88L72 44H52L58 12Z', sw: 9 },
    ],
  },
  puzzle: {
    size: 1.15,
    core: [55, 45],
    parts: [
      { d: 'M22 26H40C36 20 38 12 47 12C56 12 58 20 54 26H72V44C78 40 86 42 86 51C86 60 78 62 72 58V76H54C58 70 56 64 47 64C38 64 36 70 40 76H22V58C28 62 34 60 34 51C34 42 28 40 22 44Z', sw: 0 },
    ],
  },
  bell: {
    parts: [
      { d: 'M50 18C66 18 74 30 74 46V62L80 70H20L26 62V46C26 30 34 18 50 18Z', sw: 0 },
      { d: 'M27 68H73A4 4 0 0 1 77 72V72A4 4 0 0 1 73 76H27A4 4 0 0 1 23 72V72A4 4 0 0 1 27 68Z', sw: 0 },
      { d: 'M43 83A7 7 0 1 0 57 83A7 7 0 1 0 43 83Z', sw: 0 },
      { d: 'M45 15A5 5 0 1 0 55 15A5 5 0 1 0 45 15Z', sw: 0 },
    ],
  },
  leaf: {
    parts: [
      { d: 'M28 72C18 44 38 16 82 14C84 56 60 82 28 72Z', sw: 0 },
      { d: 'M20 86L44 58', sw: 6, stroke: true },
    ],
  },
  flower: {
    size: 0.9,
    parts: [
      { d: 'M36 50A14 14 0 1 0 64 50A14 14 0 1 0 36 50Z', sw: 0 },
      { d: 'M35 26A15 15 0 1 0 65 26A15 15 0 1 0 35 26Z', sw: 0 },
      { d: 'M57.83 42.58A15 15 0 1 0 87.83 42.58A15 15 0 1 0 57.83 42.58Z', sw: 0 },
      { d: 'M49.11 69.42A15 15 0 1 0 79.11 69.42A15 15 0 1 0 49.11 69.42Z', sw: 0 },
      { d: 'M20.89 69.42A15 15 0 1 0 50.89 69.42A15 15 0 1 0 20.89 69.42Z', sw: 0 },
      { d: 'M12.17 42.58A15 15 0 1 0 42.17 42.58A15 15 0 1 0 12.17 42.58Z', sw: 0 },
    ],
  },
  controller: {
    size: 1.05,
    parts: [
      { d: 'M30 30H70C82 30 90 40 92 54C94 68 88 76 80 76C72 76 68 66 60 66H40C32 66 28 76 20 76C12 76 6 68 8 54C10 40 18 30 30 30ZM24 42H30V48H36V54H30V60H24V54H18V48H24ZM64 46A4 4 0 1 0 72 46A4 4 0 1 0 64 46ZM72 54A4 4 0 1 0 80 54A4 4 0 1 0 72 54Z', sw: 0, evenodd: true },
    ],
  },
  ribbon: {
    parts: [
      { d: 'M50 48C40 32 20 28 18 40C16 52 36 56 50 48C64 56 84 52 82 40C80 28 60 32 50 48L38 80M50 48L62 80', sw: 16, stroke: true },
    ],
  },
  moon: {
    parts: [
      { d: 'M60 12C40 14 22 30 22 52C22 72 38 88 60 88C70 88 78 84 84 78C62 80 44 66 44 48C44 32 54 18 66 14C64 12 62 12 60 12Z', sw: 0 },
    ],
  },
};

// Everything a dish factory may use besides its context, style and canvas maker.
const DISH_ENV = {
  CANVAS_SIZE,
  CANVAS_DPR,
  DISH_CSS_SIZE,
  DISH_CSS_TO_UNITS,
  DISH_INNER_RADIUS_PX,
  DISH_COORD_SCALE,
  CELL_STRIDE,
  CELL_POINTS,
  CELL_INTERPOLATE,
  MOTIF_IDS,
  MOTIF_SHAPES,
  MOTIF_SCALE,
  CELL_RIM_WIDTH,
  CELL_RIM_LIGHT_OUTER,
  CELL_RIM_SHADE_OUTER,
  WATER_N,
  WATER_CELL,
  WATER_TONE_LIGHT,
  WATER_TONE_DARK,
  SPILL_SWAP_SEC,
};
