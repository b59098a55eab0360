// The picture of a recording, drawn on canvases: the spectrum (power in dB,
// the text spectrum's scale, against the offset from the centre in Hz at
// the exact sample rate) and a spectrogram over the recording's time.
"use strict";

function drawPicture(holder, data, title) {
  const caption = document.createElement("p");
  caption.className = "caption";
  caption.textContent = `${title}.wav: ${data.sampleCount} samples at ${data.rateText} Hz, ` +
      `${(data.sampleCount / data.rateHz).toFixed(1)} s; largest sample value (I or Q): ` +
      `${Number(data.largest.toPrecision(7))}`;
  holder.append(caption);
  const scale = window.devicePixelRatio || 1;
  const width = 900, spectrumHeight = 300, spectrogramHeight = 300;
  const margin = {left: 62, right: 16, top: 26, bottom: 40};
  const halfSpan = data.rateHz / 2;
  const duration = data.sampleCount / data.rateHz;

  function canvas(height) {
    const node = document.createElement("canvas");
    node.width = width * scale;
    node.height = height * scale;
    node.style.width = width + "px";
    node.style.height = height + "px";
    const context = node.getContext("2d");
    context.scale(scale, scale);
    context.font = "12px sans-serif";
    holder.append(node);
    return context;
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

  function frame(context, height, x0, x1, y0, y1, xLabel, yLabel, heading) {
    const plotWidth = width - margin.left - margin.right;
    const plotHeight = height - margin.top - margin.bottom;
    const x = (v) => margin.left + (v - x0) / (x1 - x0) * plotWidth;
    const y = (v) => margin.top + (1 - (v - y0) / (y1 - y0)) * plotHeight;
    context.fillStyle = "#222";
    context.textAlign = "center";
    context.fillText(heading, width / 2, 16);
    context.fillText(xLabel, margin.left + plotWidth / 2, height - 6);
    context.save();
    context.translate(14, margin.top + plotHeight / 2);
    context.rotate(-Math.PI / 2);
    context.fillText(yLabel, 0, 0);
    context.restore();
    context.strokeStyle = "#ddd";
    context.lineWidth = 1;
    for (const v of ticks(x0, x1, 10)) {
      context.beginPath();
      context.moveTo(x(v), margin.top);
      context.lineTo(x(v), margin.top + plotHeight);
      context.stroke();
      context.fillText(String(+v.toFixed(6)), x(v), margin.top + plotHeight + 15);
    }
    context.textAlign = "right";
    for (const v of ticks(y0, y1, 6)) {
      context.beginPath();
      context.moveTo(margin.left, y(v));
      context.lineTo(margin.left + plotWidth, y(v));
      context.stroke();
      context.fillText(String(+v.toFixed(6)), margin.left - 5, y(v) + 4);
    }
    context.strokeStyle = "#888";
    context.strokeRect(margin.left, margin.top, plotWidth, plotHeight);
    return {x, y, plotWidth, plotHeight};
  }

  // The spectrum: per column the strongest bin (blue) and the mean (grey).
  {
    const context = canvas(spectrumHeight);
    let low = Infinity, high = -Infinity;
    for (const v of data.strongest) {
      if (v > -290) low = Math.min(low, v);
      high = Math.max(high, v);
    }
    for (const v of data.mean) if (v > -290) low = Math.min(low, v);
    if (!isFinite(low)) low = high - 10;
    const y0 = Math.floor(low / 10) * 10 - 5, y1 = Math.ceil(high / 10) * 10 + 5;
    const axes = frame(context, spectrumHeight, -halfSpan, halfSpan, y0, y1,
                       "frequency offset from the centre (Hz)", "power (dB, the text spectrum's scale)",
                       "spectrum");
    context.save();
    context.beginPath();
    context.rect(margin.left, margin.top, axes.plotWidth, axes.plotHeight);
    context.clip();
    const columns = data.strongest.length;
    for (const [values, colour] of [[data.mean, "#999"], [data.strongest, "#1f6fb4"]]) {
      context.strokeStyle = colour;
      context.beginPath();
      for (let c = 0; c < columns; ++c) {
        const hz = -halfSpan + (c + 0.5) / columns * 2 * halfSpan;
        const v = Math.max(values[c], y0);
        if (c === 0) context.moveTo(axes.x(hz), axes.y(v));
        else context.lineTo(axes.x(hz), axes.y(v));
      }
      context.stroke();
    }
    context.fillStyle = "#c62828";
    for (const peak of data.peaks) {
      const px = axes.x(peak.hz), py = axes.y(peak.db);
      context.beginPath();
      context.moveTo(px - 4, py - 8);
      context.lineTo(px + 4, py - 8);
      context.lineTo(px, py - 1);
      context.fill();
    }
    context.restore();
    if (data.peaks.length > 0) {
      const lines = ["strongest:"].concat(data.peaks.map(
        (p) => `${p.hz >= 0 ? "+" : "-"}${Math.abs(p.hz).toFixed(4)} Hz  ${p.db.toFixed(1)} dB`));
      context.font = "11px monospace";
      context.textAlign = "left";
      const boxWidth = 170, boxHeight = 14 * lines.length + 6;
      context.fillStyle = "rgba(255,255,255,0.9)";
      context.fillRect(margin.left + 6, margin.top + 6, boxWidth, boxHeight);
      context.strokeStyle = "#c62828";
      context.strokeRect(margin.left + 6, margin.top + 6, boxWidth, boxHeight);
      context.fillStyle = "#222";
      lines.forEach((line, i) => context.fillText(line, margin.left + 12, margin.top + 20 + 14 * i));
    }
  }

  // The spectrogram: time to the right, frequency up; each pixel the
  // strongest of the cells it covers, 80 dB of range below the strongest.
  {
    const context = canvas(spectrogramHeight);
    const {columns, rows, image} = data.spectrogram;
    const axes = frame(context, spectrogramHeight, 0, duration, -halfSpan, halfSpan, "time (s)",
                       "offset (Hz)", `spectrogram (${rows}-sample segments)`);
    let top = -Infinity;
    for (const v of image) top = Math.max(top, v);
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
    context.putImageData(pixels, Math.round(margin.left * scale), Math.round(margin.top * scale));
    context.strokeStyle = "#888";
    context.strokeRect(margin.left, margin.top, axes.plotWidth, axes.plotHeight);
  }
}

// Dark blue through green to yellow, for t from 0 to 1.
function colourOf(t) {
  const stops = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  const clamped = Math.min(1, Math.max(0, isFinite(t) ? t : 0)) * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(clamped));
  const f = clamped - i;
  return stops[i].map((v, k) => Math.round(v + (stops[i + 1][k] - v) * f));
}
