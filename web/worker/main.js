// The converter's worker. It runs inside converterWorker() (converter.js),
// after the modules' scripts and the files beside this one, so that
// createConverter, createWaitingConverter and their functions are in scope.
//
// Messages from the page:
//   {type: "convert", id, file, base, options}
//       converts the File as <base>.txt with the option words (the command
//       line's, before the name); answers "progress" messages, then "parts"
//       and "done", or "failed", then "picture" after a success
//   {type: "read-ahead", id, file}   a file chosen: its text is read ahead
//       at once, while the person looks at its name, within kReadAheadHeld
//   {type: "forget", id}          the file removed: its read-ahead dropped
//   {type: "zip", id, folders}    folders: [{name, files: [{name, blob}]}];
//       answers {type: "zip", id, blob} or {type: "zip", id, error}
// Conversions run one after another, in the order they were asked for;
// read-aheads and forgetting are done at once.
"use strict";

const kMessageCapacity = 4096;
// Bytes of the texts read ahead and not yet converted, at most: a file
// chosen beyond it is read when it converts.
const kReadAheadHeld = 48 << 20;

const readAheads = new Map();  // id -> {reading: promise of prefetch()'s result, bytes}

function startReadAhead(id, file) {
  let held = 0;
  for (const entry of readAheads.values()) held += entry.bytes;
  const bytes = Math.min(file.size, kPrefetch);
  if (held + bytes > kReadAheadHeld) return;
  // A failure is left to the run's own reads, which report it.
  readAheads.set(id, {reading: prefetch(file).catch(() => undefined), bytes});
}

function post(message, transfer = []) {
  postMessage(Object.assign({id: run.id}, message), transfer);
}

// Runs the module's ConvertObservation on the words of a command line, in
// the module's memory as C strings and an array of pointers to them;
// resolves to {status, message}.
async function runModule(module, words) {
  const pointers = words.map((word) => {
    const bytes = new TextEncoder().encode(word);
    const pointer = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, pointer);
    module.HEAPU8[pointer + bytes.length] = 0;
    return pointer;
  });
  const array = module._malloc(4 * Math.max(words.length, 1));
  pointers.forEach((pointer, i) => { module.HEAPU32[(array >> 2) + i] = pointer; });
  const messagePointer = module._malloc(kMessageCapacity);
  const status = await module.ccall("ConvertObservation", "number", ["number", "number", "number", "number"],
                                    [words.length, array, messagePointer, kMessageCapacity], {async: true});
  const message = module.UTF8ToString(messagePointer);
  module._free(messagePointer);
  module._free(array);
  pointers.forEach((pointer) => module._free(pointer));
  return {status, message};
}

// The run's message in the page's terms: without the program's name, and
// the text named as the person chose it.
function pageMessage(message, base, chosenName) {
  return message.split("\n").filter((line) => line !== "")
      .map((line) => line.replace(/^spectrum2iq: /, "").split(base + ".txt").join(chosenName)).join("\n");
}

// The report line from the console's first bytes, still at hand here:
// reading them back from the Blob would wait for the browser.
function reportOf(console) {
  const head = new Uint8Array(Math.min(console.size, 256));
  readOutput(console, 0, head);
  let lineEnd = head.indexOf(13);
  if (lineEnd < 0) lineEnd = head.length;
  return new TextDecoder().decode(head.subarray(0, lineEnd));
}

// What the page says beside the outputs of a text without a spectrum or
// without a real date in its header: the console program converts both.
function warningsOf(report, spectrumFile) {
  const warnings = [];
  if (spectrumFile.size === 0) {
    warnings.push("The text held no number after its header: the recording is all zeros.");
  }
  const date = /^(\d{4})-(\d{2})-(\d{2}) /.exec(report);
  const [year, month, day] = date === null ? [0, 0, 0] : date.slice(1).map(Number);
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();  // in that month
  if (year === 0 || month < 1 || month > 12 || day < 1 || day > days) {
    warnings.push("The text's header holds no real date" +
                  (date === null ? "." : `: the report and the recording give ${date[0].trim()}.`));
  }
  return warnings;
}

async function convert(module, request, prefetched, timing) {
  const {id, file, base} = request;
  startRun(id, base + ".txt", file, prefetched, post);
  const {status, message} = await runModule(module, [...request.options, "--", base]);
  timing.run = performance.now();
  if (status !== 0) {
    takeOutputs(base);
    post({type: "failed", status, message: pageMessage(message, base, file.name)});
    return;
  }
  const report = reportOf(run.console);
  const files = takeOutputs(base);
  const storeOf = (test) => (files.find((f) => test(f.name, base)) || {}).entry;
  const spectrumFile = storeOf(kOutputs[1].is), recording = storeOf(kOutputs[0].is);
  const warnings = warningsOf(report, spectrumFile);

  // Making a Blob takes time by the byte, so the page makes the Blobs of
  // the outputs the picture does not read, from their chunks handed over
  // whole, while the worker makes the others.
  const pictured = (name) => (kOutputs[outputIndex(name, base)] || {}).pictured === true;
  const handed = [];
  const transfer = [];
  for (const f of files) {
    if (pictured(f.name)) continue;
    const chunks = heldChunks(f.entry);
    handed.push({name: f.name, parts: f.entry.parts.concat(chunks)});
    for (const chunk of chunks) transfer.push(chunk.buffer);
    f.entry.chunks = [];
  }
  post({type: "parts", files: handed}, transfer);
  const done = files.map((f) => ({name: f.name, blob: pictured(f.name) ? blobOf(f.entry) : undefined}));
  timing.outputs = performance.now();
  post({type: "done", files: done, report, warnings, timing});
  post(Object.assign({type: "picture"}, pictureOf(spectrumFile, recording)));
}

// The module for a run: the plain one when the text was read ahead whole,
// else the one whose reads may wait (web/CMakeLists.txt).
function moduleFor(modules, file, prefetched) {
  return prefetched !== undefined && prefetched.end >= file.size ? modules.plain : modules.waiting;
}

async function handle(modules, message) {
  if (message.type === "convert") {
    run.id = message.id;
    post({type: "progress", step: "reading", read: 0, size: message.file.size});
    // The moments each step ended, for the page's own measurement.
    const timing = {start: performance.now()};
    const ahead = readAheads.get(message.id);
    readAheads.delete(message.id);
    // A failure is left to the run's own reads, which report it.
    const prefetched = await (ahead !== undefined ? ahead.reading : prefetch(message.file).catch(() => undefined));
    timing.read = performance.now();
    await convert(moduleFor(modules, message.file, prefetched), message, prefetched, timing);
  } else if (message.type === "zip") {
    const blob = zipOf(message.folders);
    if (blob === null) {
      postMessage({type: "zip", id: message.id,
                   error: "too large for one zip file (4 GiB): download the files one by one"});
    } else {
      postMessage({type: "zip", id: message.id, blob});
    }
  }
}

// A first conversion of a small text of every field style by each module,
// which nobody sees: the browser compiles a module's hot code fully only
// once it has run, and the person's first file is then converted at full
// speed.
async function warmUp(module) {
  const lines = ["20150816 172600 0 0\r\n"];
  for (let i = 0; i < 2000; ++i) {
    const v = ((i * 7919) % 2001 - 1000) / 997;
    lines.push(`${v.toExponential(7).toUpperCase()} ${(v / 3).toExponential(6).replace("e", "D")}\r\n`,
               `${(v * 10).toFixed(6)},${-v}\t${i}\r\n`);
  }
  const file = new File(lines, "20150816.txt");
  startRun(0, "20150816.txt", file, await prefetch(file), () => {});
  await runModule(module, ["--", "20150816"]);
  takeOutputs("20150816");
}

let queue = Promise.all([createConverter({host}), createWaitingConverter({host})]).then(async ([plain, waiting]) => {
  await warmUp(plain);
  await warmUp(waiting);
  postMessage({type: "ready"});
  return {plain, waiting};
});
onmessage = (event) => {
  const message = event.data;
  if (message.type === "read-ahead") {
    startReadAhead(message.id, message.file);
    return;
  }
  if (message.type === "forget") {
    readAheads.delete(message.id);
    return;
  }
  queue = queue.then(async (modules) => {
    try {
      await handle(modules, message);
    } catch (error) {
      postMessage({type: message.type === "zip" ? "zip" : "failed", id: message.id, status: -1,
                   message: "the page's converter failed: " + error, error: String(error)});
    }
    return modules;
  });
  queue.catch((error) => {
    postMessage({type: "failed", id: message.id, status: -1, message: "the converter did not start: " + error});
  });
};
