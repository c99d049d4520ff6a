"use strict";
// A page for the host tests while the real one is not built: it draws the cells of "frame" events, shows
// a badge while the host is paused and the storage text at the bottom, and announces itself with "ready".
(function () {
  const backend = window.__JUCE__ && window.__JUCE__.backend;
  const ctx = document.getElementById("dish").getContext("2d");
  const paused = document.getElementById("paused");
  const storage = document.getElementById("storage");
  let cells = [];

  function draw() {
    ctx.clearRect(0, 0, 300, 300);
    for (let i = 0; i + 12 < cells.length; i += 13) {
      const x = 150 + cells[i + 1] * 150, y = 150 + cells[i + 2] * 150, r = 3.5 * cells[i + 3] + 4;
      ctx.fillStyle = "#a9d1fd";
      ctx.beginPath();
      ctx.arc(x, y, r, 0, Math.PI * 2);
      ctx.fill();
    }
    requestAnimationFrame(draw);
  }
  requestAnimationFrame(draw);

  if (!backend) return;
  backend.addEventListener("frame", (f) => { if (f && f.cells) cells = f.cells.cells; });
  backend.addEventListener("hostPaused", (p) => { paused.className = p && p.paused ? "on" : ""; });
  backend.addEventListener("storageError", (t) => { storage.textContent = String(t); });
  backend.emitEvent("ready", {});
})();
