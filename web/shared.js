// What the page and its worker both know of the recording and the outputs.
"use strict";

const kSampleCount = 262144;
// N times the bin width (a binary32 value), exactly; the recording's header
// says 115 Hz.
const kRateText = "114.855194091796875";
const kRateHz = Number(kRateText);
// The spectrogram's segment, in samples.
const kSpectrogramSegment = 1024;

// The outputs as the command line lists them, each with what the page calls
// it and the options that ask for it (none: always written). A run's file
// belongs to the first entry whose test it passes.
const kOutputs = [
  {label: "the recording", options: [], is: (name, base) => name === base + ".wav", pictured: true},
  {label: "fft.dat", options: [], is: (name) => name === "fft.dat", pictured: true},
  {label: "out.txt", options: [], is: (name) => name === "out.txt"},
  {label: "the 16-bit recording", options: ["iq16"], is: (name) => name.endsWith("_IQ.wav")},
  {label: "the SigMF pair", options: ["sigmf"], is: (name, base) => name === base + ".sigmf-data"},
  {label: null, options: ["sigmf"], is: (name, base) => name === base + ".sigmf-meta"},
  {label: "the 16-bit SigMF pair", options: ["sigmf", "iq16"], is: (name) => name.endsWith("-ci16.sigmf-data")},
  {label: null, options: ["sigmf", "iq16"], is: (name) => name.endsWith("-ci16.sigmf-meta")},
  {label: null, options: [], is: (name) => name === "console.out"},
];

// The index in kOutputs of a run's file (kOutputs.length for none).
function outputIndex(name, base) {
  const index = kOutputs.findIndex((output) => output.is(name, base));
  return index < 0 ? kOutputs.length : index;
}

// The outputs a run with these options writes, as the page names them
// ("the recording, fft.dat and out.txt"), the console's bytes left out.
function outputsText(options) {
  const labels = kOutputs.filter((o) => o.label !== null && o.options.every((option) => options[option]))
      .map((o) => o.label);
  return labels.length < 2 ? labels.join("") : labels.slice(0, -1).join(", ") + " and " + labels[labels.length - 1];
}
