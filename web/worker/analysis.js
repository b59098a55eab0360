// The picture's data, computed in the worker: the spectrum from the first N
// pairs of fft.dat (per column the strongest bin and the mean, and the
// strongest local maxima), a spectrogram of Hann-windowed segments of the
// recording's samples and their magnitude over time.
"use strict";

const kSpectrumColumns = 1200;
// Columns of the magnitude over time, each the lowest and highest
// magnitude in its stretch: wide enough that beats between tones do not
// show as a pattern.
const kMagnitudeColumns = 500;
const kPeakMarginDb = 20;
const kListedPeaks = 4;

function floatsOf(output, offset, count) {
  const bytes = new Uint8Array(count * 4);
  const got = readOutput(output, offset, bytes);
  return new Float32Array(bytes.buffer, 0, Math.max(0, got) >> 2);
}

function toDb(power) {
  return 10 * Math.log10(Math.max(power, 1e-300));
}

// The twiddle factors of an n-point FFT: cos and sin of -2 pi k / n.
function twiddlesOf(n) {
  const cos = new Float64Array(n / 2), sin = new Float64Array(n / 2);
  for (let k = 0; k < n / 2; ++k) {
    cos[k] = Math.cos(-2 * Math.PI * k / n);
    sin[k] = Math.sin(-2 * Math.PI * k / n);
  }
  return {cos, sin};
}

// In place, a radix-2 FFT of n complex values (re, im), with twiddlesOf(n).
function fft(re, im, twiddles) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      let t = re[i]; re[i] = re[j]; re[j] = t;
      t = im[i]; im[i] = im[j]; im[j] = t;
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const stride = n / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; ++k) {
        const wr = twiddles.cos[k * stride], wi = twiddles.sin[k * stride];
        const a = start + k, b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr; im[b] = im[a] - ti;
        re[a] += tr; im[a] += ti;
      }
    }
  }
}

// The element of rank n / 2 (the upper median), by selection in place.
function medianOf(values) {
  const rank = values.length >> 1;
  let low = 0, high = values.length - 1;
  while (low < high) {
    const pivot = values[(low + high) >> 1];
    let i = low, j = high;
    while (i <= j) {
      while (values[i] < pivot) ++i;
      while (values[j] > pivot) --j;
      if (i <= j) {
        const t = values[i]; values[i] = values[j]; values[j] = t;
        ++i; --j;
      }
    }
    if (rank <= j) high = j;
    else if (rank >= i) low = i;
    else break;
  }
  return values[rank];
}

// The picture's data from the output stores of fft.dat and the recording.
function pictureOf(spectrumFile, recording) {
  const n = kSampleCount;

  // The spectrum as the text gave it: the first N pairs, zeros beyond.
  const pairs = floatsOf(spectrumFile, 0, 2 * n);
  const power = new Float64Array(n);
  for (let k = 0; 2 * k + 1 < pairs.length; ++k) power[k] = pairs[2 * k] * pairs[2 * k] + pairs[2 * k + 1] * pairs[2 * k + 1];
  const strongest = new Float32Array(kSpectrumColumns);
  const mean = new Float32Array(kSpectrumColumns);
  for (let c = 0; c < kSpectrumColumns; ++c) {
    const from = Math.floor(c * n / kSpectrumColumns), to = Math.floor((c + 1) * n / kSpectrumColumns);
    let top = 0, sum = 0;
    for (let k = from; k < to; ++k) {
      top = Math.max(top, power[k]);
      sum += power[k];
    }
    strongest[c] = toDb(top);
    mean[c] = toDb(sum / (to - from));
  }
  // Local maxima that stand kPeakMarginDb above the median, strongest first.
  const floor = medianOf(Float64Array.from(power, (p) => (Number.isNaN(p) ? 0 : p))) * Math.pow(10, kPeakMarginDb / 10);
  const peaks = [];
  for (let k = 1; k + 1 < n; ++k) {
    const p = power[k];
    if (p > 0 && p > floor && p >= power[k - 1] && p >= power[k + 1]) peaks.push(k);
  }
  peaks.sort((a, b) => power[b] - power[a]);
  const listed = peaks.slice(0, kListedPeaks).map((k) => ({hz: (k - n / 2) * kRateHz / n, db: toDb(power[k])}));

  // The spectrogram: Hann-windowed segments of the samples, centred order.
  const samples = floatsOf(recording, 132, 2 * n);
  const columns = Math.floor(samples.length / 2 / kSpectrogramSegment);
  const image = new Float32Array(columns * kSpectrogramSegment);
  const window = new Float64Array(kSpectrogramSegment);
  let windowEnergy = 0;
  for (let i = 0; i < kSpectrogramSegment; ++i) {
    window[i] = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (kSpectrogramSegment - 1));
    windowEnergy += window[i] * window[i];
  }
  const twiddles = twiddlesOf(kSpectrogramSegment);
  const re = new Float64Array(kSpectrogramSegment), im = new Float64Array(kSpectrogramSegment);
  for (let c = 0; c < columns; ++c) {
    for (let i = 0; i < kSpectrogramSegment; ++i) {
      const s = c * kSpectrogramSegment + i;
      re[i] = samples[2 * s] * window[i];
      im[i] = samples[2 * s + 1] * window[i];
    }
    fft(re, im, twiddles);
    for (let i = 0; i < kSpectrogramSegment; ++i) {
      const bin = (i + kSpectrogramSegment / 2) % kSpectrogramSegment;  // row 0: the lowest frequency
      image[c * kSpectrogramSegment + i] = toDb((re[bin] * re[bin] + im[bin] * im[bin]) / windowEnergy);
    }
  }
  let largest = 0;
  for (const v of samples) largest = Math.max(largest, Math.abs(v));
  return {largest, strongest, mean, peaks: listed, spectrogram: {columns, rows: kSpectrogramSegment, image},
          magnitude: magnitudeOf(samples)};
}

// Per column, the lowest and highest magnitude of the samples in its
// stretch of time.
function magnitudeOf(samples) {
  const count = samples.length >> 1;
  const columns = Math.min(count, kMagnitudeColumns);
  const low = new Float32Array(columns), high = new Float32Array(columns);
  for (let c = 0; c < columns; ++c) {
    const from = Math.floor(c * count / columns), to = Math.floor((c + 1) * count / columns);
    let least = Infinity, most = 0;
    for (let s = from; s < to; ++s) {
      const m = Math.hypot(samples[2 * s], samples[2 * s + 1]);
      if (Number.isNaN(m)) continue;
      least = Math.min(least, m);
      most = Math.max(most, m);
    }
    low[c] = least <= most ? least : NaN;  // NaN: no number in the stretch
    high[c] = least <= most ? most : NaN;
  }
  return {low, high};
}
