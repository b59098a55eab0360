// The picture of a recording, drawn on canvases as wide as the page gives
// them: the spectrum (power in dB, the text spectrum's scale, against the
// offset from the centre in Hz at the exact sample rate), a spectrogram and
// the magnitude over the recording's time. Each canvas has a text
// alternative, and the strongest tones are also given as text. The
// panels are drawn again when their width or the colour scheme changes.
"use strict";

const kPanelWidest = 900;
const kMargin = {left: 62, right: 16, top: 26, bottom: 40};

// The panel's height for a width: a third of it, but room for the axes'
// labels on a narrow screen.
function panelHeight(width) {
  return Math.round(Math.max(200, width / 3));
}

function toneText(peak) {
  return `${peak.hz >= 0 ? "+" : "-"}${Math.abs(peak.hz).toFixed(4)} Hz, ${peak.db.toFixed(1)} dB`;
}

function showPicture(holder, data, base) {
  const duration = kSampleCount / kRateHz;
  const caption = document.createElement("p");
  caption.className = "caption";
  caption.textContent = `${base}.wav: ${kSampleCount} samples at ${kRateText} Hz, ${duration.toFixed(1)} s; ` +
      `largest sample value (I or Q): ${Number(data.largest.toPrecision(7))}`;
  const tones = document.createElement("p");
  tones.className = "tones";
  tones.textContent = data.peaks.length === 0
    ? "No tone stands 20 dB above the spectrum's median."
    : "Strongest tones (offset from the centre, power): " + data.peaks.map(toneText).join("; ") + ".";
  const panels = [
    {draw: drawSpectrum, label: "Spectrum: power in dB against the frequency offset from the centre. " + tones.textContent},
    {draw: drawSpectrogram, label: `Spectrogram of ${data.spectrogram.rows}-sample segments over ${duration.toFixed(1)} s.`},
    {draw: drawMagnitude, label: "Magnitude of the samples over time, lowest to highest in each stretch."},
  ];
  const canvases = panels.map((panel) => {
    const node = document.createElement("canvas");
    node.setAttribute("role", "img");
    node.setAttribute("aria-label", panel.label);
    return node;
  });
  holder.append(caption, tones, ...canvases);

  let drawnWidth = 0;
  function drawAll() {
    const width = Math.min(kPanelWidest, Math.floor(holder.clientWidth));
    if (width <= 0 || width === drawnWidth) return;
    drawnWidth = width;
    const colours = coloursOf(holder);
    panels.forEach((panel, i) => panel.draw(prepare(canvases[i], width, panelHeight(width)), data, colours));
  }
  drawAll();
  if (typeof ResizeObserver === "function") new ResizeObserver(drawAll).observe(holder);
  if (window.matchMedia) {
    window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
      drawnWidth = 0;
      drawAll();
    });
  }
}

// The page's colours (style.css) for the drawing.
function coloursOf(node) {
  const style = getComputedStyle(node);
  const read = (name) => style.getPropertyValue(name).trim();
  return {text: read("--text"), grid: read("--grid"), frame: read("--frame"), panel: read("--panel"),
          line: read("--plot-line"), mean: read("--plot-mean"), mark: read("--plot-mark"), fill: read("--plot-fill")};
}

// A canvas of the given size in CSS pixels, sharp on the screen.
function prepare(node, width, height) {
  const scale = window.devicePixelRatio || 1;
  node.width = Math.round(width * scale);
  node.height = Math.round(height * scale);
  node.style.aspectRatio = `${width} / ${height}`;
  const context = node.getContext("2d");
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.font = "12px sans-serif";
  return {context, width, height, scale};
}

// Round steps for an axis from low to high with about `count` ticks.
function ticks(low, high, count) {
  const raw = (high - low) / count;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const values = [];
  for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) values.push(v);
  return values;
}

// The axes, grid, labels and heading of a panel; returns the mapping of
// values to the plot's pixels.
function frame(canvas, colours, x0, x1, y0, y1, xLabel, yLabel, heading) {
  const {context, width, height} = canvas;
  const plotWidth = width - kMargin.left - kMargin.right;
  const plotHeight = height - kMargin.top - kMargin.bottom;
  const x = (v) => kMargin.left + (v - x0) / (x1 - x0) * plotWidth;
  const y = (v) => kMargin.top + (1 - (v - y0) / (y1 - y0)) * plotHeight;
  context.fillStyle = colours.panel;
  context.fillRect(0, 0, width, height);
  context.fillStyle = colours.text;
  context.textAlign = "center";
  context.fillText(heading, width / 2, 16);
  context.fillText(xLabel, kMargin.left + plotWidth / 2, height - 6);
  context.save();
  context.translate(14, kMargin.top + plotHeight / 2);
  context.rotate(-Math.PI / 2);
  context.fillText(yLabel, 0, 0);
  context.restore();
  context.strokeStyle = colours.grid;
  context.lineWidth = 1;
  // About one tick per 90 px across, so that the numbers do not overlap.
  for (const v of ticks(x0, x1, Math.max(3, Math.min(10, Math.floor(plotWidth / 90))))) {
    context.beginPath();
    context.moveTo(x(v), kMargin.top);
    context.lineTo(x(v), kMargin.top + plotHeight);
    context.stroke();
    context.fillText(String(+v.toFixed(6)), x(v), kMargin.top + plotHeight + 15);
  }
  context.textAlign = "right";
  for (const v of ticks(y0, y1, 6)) {
    context.beginPath();
    context.moveTo(kMargin.left, y(v));
    context.lineTo(kMargin.left + plotWidth, y(v));
    context.stroke();
    context.fillText(String(+v.toFixed(6)), kMargin.left - 5, y(v) + 4);
  }
  context.strokeStyle = colours.frame;
  context.strokeRect(kMargin.left, kMargin.top, plotWidth, plotHeight);
  return {x, y, plotWidth, plotHeight};
}

function clipToPlot(context, axes) {
  context.save();
  context.beginPath();
  context.rect(kMargin.left, kMargin.top, axes.plotWidth, axes.plotHeight);
  context.clip();
}

// The spectrum: per column the strongest bin and the mean, the strongest
// tones marked and listed.
function drawSpectrum(canvas, data, colours) {
  const {context} = canvas;
  const halfSpan = kRateHz / 2;
  let low = Infinity, high = -Infinity;
  for (const v of data.strongest) {
    if (v > -290) low = Math.min(low, v);
    if (v < Infinity) high = Math.max(high, v);
  }
  for (const v of data.mean) if (v > -290) low = Math.min(low, v);
  if (!isFinite(high)) high = 0;
  if (!isFinite(low)) low = high - 10;
  const y0 = Math.floor(low / 10) * 10 - 5, y1 = Math.ceil(high / 10) * 10 + 5;
  const axes = frame(canvas, colours, -halfSpan, halfSpan, y0, y1, "frequency offset from the centre (Hz)",
                     "power (dB)", "spectrum");
  clipToPlot(context, axes);
  const columns = data.strongest.length;
  for (const [values, colour] of [[data.mean, colours.mean], [data.strongest, colours.line]]) {
    context.strokeStyle = colour;
    context.beginPath();
    for (let c = 0; c < columns; ++c) {
      const hz = -halfSpan + (c + 0.5) / columns * 2 * halfSpan;
      const v = Math.min(Math.max(values[c], y0), y1 + 10);
      if (c === 0) context.moveTo(axes.x(hz), axes.y(v));
      else context.lineTo(axes.x(hz), axes.y(v));
    }
    context.stroke();
  }
  context.fillStyle = colours.mark;
  for (const peak of data.peaks) {
    const px = axes.x(peak.hz), py = axes.y(peak.db);
    context.beginPath();
    context.moveTo(px - 4, py - 8);
    context.lineTo(px + 4, py - 8);
    context.lineTo(px, py - 1);
    context.fill();
  }
  context.restore();
}

// The spectrogram: time to the right, frequency up; each pixel the
// strongest of the cells it covers, 80 dB of range below the strongest.
function drawSpectrogram(canvas, data, colours) {
  const {context, scale} = canvas;
  const {columns, rows, image} = data.spectrogram;
  const halfSpan = kRateHz / 2;
  const axes = frame(canvas, colours, 0, kSampleCount / kRateHz, -halfSpan, halfSpan, "time (s)", "offset (Hz)",
                     `spectrogram (${rows}-sample segments)`);
  let top = -Infinity;
  for (const v of image) if (v < Infinity) top = Math.max(top, v);
  const bottom = top - 80;
  const pixelWidth = Math.round(axes.plotWidth * scale), pixelHeight = Math.round(axes.plotHeight * scale);
  const pixels = context.createImageData(pixelWidth, pixelHeight);
  for (let px = 0; px < pixelWidth; ++px) {
    const c0 = Math.floor(px * columns / pixelWidth), c1 = Math.max(c0 + 1, Math.floor((px + 1) * columns / pixelWidth));
    for (let py = 0; py < pixelHeight; ++py) {
      // py 0 is the top row: the highest frequency.
      const r1 = rows - Math.floor(py * rows / pixelHeight);
      const r0 = Math.min(r1 - 1, rows - Math.floor((py + 1) * rows / pixelHeight));
      let v = -Infinity;
      for (let c = c0; c < c1; ++c) for (let r = r0; r < r1; ++r) v = Math.max(v, image[c * rows + r]);
      const [red, green, blue] = colourOf((v - bottom) / (top - bottom));
      const at = 4 * (py * pixelWidth + px);
      pixels.data[at] = red;
      pixels.data[at + 1] = green;
      pixels.data[at + 2] = blue;
      pixels.data[at + 3] = 255;
    }
  }
  context.putImageData(pixels, Math.round(kMargin.left * scale), Math.round(kMargin.top * scale));
  context.strokeStyle = colours.frame;
  context.strokeRect(kMargin.left, kMargin.top, axes.plotWidth, axes.plotHeight);
}

// The magnitude over time: per column the range from the lowest to the
// highest magnitude of its stretch (a mean would show beats between tones).
function drawMagnitude(canvas, data, colours) {
  const {context} = canvas;
  const {low, high} = data.magnitude;
  let top = 0;
  for (const v of high) if (v < Infinity) top = Math.max(top, v);
  if (top === 0) top = 1;
  const duration = kSampleCount / kRateHz;
  const heading = canvas.width >= 560
    ? `magnitude over time (lowest to highest in each 1/${low.length} of the time)` : "magnitude over time";
  const axes = frame(canvas, colours, 0, duration, 0, top * 1.05, "time (s)", "magnitude", heading);
  clipToPlot(context, axes);
  context.fillStyle = colours.fill;
  const step = duration / low.length;
  for (let c = 0; c < low.length; ++c) {
    if (Number.isNaN(high[c])) continue;
    const x0 = axes.x(c * step), x1 = axes.x((c + 1) * step);
    const yTop = axes.y(Math.min(high[c], top * 1.05)), yBottom = axes.y(low[c]);
    context.fillRect(x0, yTop, Math.max(1, x1 - x0), Math.max(1, yBottom - yTop));
  }
  context.restore();
}

// Dark blue through green to yellow, for t from 0 to 1.
function colourOf(t) {
  const stops = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  const clamped = Math.min(1, Math.max(0, isFinite(t) ? t : 0)) * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(clamped));
  const f = clamped - i;
  return stops[i].map((v, k) => Math.round(v + (stops[i + 1][k] - v) * f));
}
