// The chart: the version, the incubation time, the newborn cells and how many species are known.
// Before the first statistics arrive the numbers are unknown and read "??".

let statsSnapshot = { hidden: true, incubation: 0, spawn: 0 };

function formatIncubation(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return Math.floor(s / 3600) + 'h' + Math.floor((s % 3600) / 60) + 'm';
}

function renderStats() {
  const texts = statsSnapshot.hidden
    ? ['??', '??', '??']
    : [formatIncubation(statsSnapshot.incubation), String(statsSnapshot.spawn), discoveredSpecies.size + ' / ??'];
  ['stat-incubation', 'stat-spawn', 'stat-discover'].forEach((id, i) => {
    const el = byId(id);
    if (el) el.textContent = texts[i];
  });
}

function handleNativeStats(p) {
  statsSnapshot = {
    hidden: false,
    incubation: Number.isFinite(p.incubation) ? p.incubation : 0,
    spawn: Number.isFinite(p.spawn) ? p.spawn : 0,
  };
  if (chartOpen) renderStats();
}
