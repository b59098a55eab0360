// The converter's worker. It runs inside converterWorker() (converter.js),
// after the module's script, so createConverter is in scope.
//
// Messages from the page:
//   {type: "convert", id, file}   converts the File; answers "progress"
//                                 messages, then "done" or "failed", then
//                                 "picture" after a success
//   {type: "zip", id, folders}    folders: [{name, files: [{name, blob}]}];
//                                 answers {type: "zip", id, blob} or
//                                 {type: "zip", id, error}
// Conversions run one after another, in the order they were asked for.
"use strict";

// An output's bytes are held as the run writes them, in chunks of growing
// size, and become one Blob when the run ends: a Blob copies its bytes
// once more, and each one has a cost of its own. Beyond kHeldBytes (an output that
// grows with the text) the chunks held go into a Blob part, which the
// browser keeps, so that the worker's memory stays bounded.
const kFirstChunk = 64 << 10;
const kLargestChunk = 4 << 20;
const kHeldBytes = 6 << 20;
const kMessageCapacity = 4096;
const kProgressEvery = 1 << 20;  // bytes of text between two progress messages

// The failure codes host_web.cpp turns into errno values.
const kNotFound = -1;
const kExists = -2;
const kUnreadable = -3;
const kBadHandle = -4;

// One run's files: the chosen text under its own name and the outputs the
// run creates: Blob parts (`sealed` bytes), then the chunks still held, the
// last one filled up to `used`, and `spare`, the chunks of the last Blob
// part, filled again in the same order of sizes rather than left to the
// garbage collector.
function Output() {
  return {parts: [], sealed: 0, chunks: [], used: 0, held: 0, size: 0, spare: []};
}

function heldChunks(output) {
  const chunks = output.chunks.slice();
  if (chunks.length > 0) chunks[chunks.length - 1] = chunks[chunks.length - 1].subarray(0, output.used);
  return chunks;
}

function seal(output) {
  if (output.held === 0) return;
  output.parts.push(new Blob(heldChunks(output)));  // a copy of the bytes
  output.sealed += output.held;
  output.spare = output.chunks.reverse();
  output.chunks = [];
  output.used = 0;
  output.held = 0;
}

function append(output, bytes) {
  let from = 0;
  while (from < bytes.length) {
    let last = output.chunks[output.chunks.length - 1];
    if (last === undefined || output.used === last.length) {
      if (output.held >= kHeldBytes) seal(output);
      // Each chunk as large as those before it together, and the last one
      // ends at kHeldBytes.
      const size = Math.min(kLargestChunk, Math.max(kFirstChunk, output.held), kHeldBytes - output.held);
      const spare = output.spare.pop();
      last = spare !== undefined && spare.length === size ? spare : new Uint8Array(size);
      output.chunks.push(last);
      output.used = 0;
    }
    const count = Math.min(bytes.length - from, last.length - output.used);
    last.set(count === bytes.length ? bytes : bytes.subarray(from, from + count), output.used);
    output.used += count;
    output.held += count;
    from += count;
  }
  output.size += bytes.length;
}

// The output's bytes from `offset` into target, from the chunks held where
// they are there, else from its Blob. Returns the count or a failure code.
function readOutput(output, offset, target) {
  if (offset < output.sealed) return readBlob(blobOf(output), offset, target);
  let at = output.sealed;
  let got = 0;
  const chunks = heldChunks(output);
  for (let i = 0; i < chunks.length && got < target.length; ++i) {
    const chunk = chunks[i];
    const from = offset + got - at;
    if (from < chunk.length) {
      const count = Math.min(chunk.length - from, target.length - got);
      target.set(chunk.subarray(from, from + count), got);
      got += count;
    }
    at += chunk.length;
  }
  return got;
}

// The whole output as one Blob: its parts and the chunks held, which stay
// at hand for the picture.
function blobOf(output) {
  if (output.blob === undefined || output.blobSize !== output.size) {
    output.blob = new Blob(output.parts.concat(heldChunks(output)));
    output.blobSize = output.size;
  }
  return output.blob;
}

// The chosen text is read ahead: its first kPrefetch bytes before the run
// starts, by the browser's asynchronous reads of kPrefetchPiece each, all
// at once, which is faster than one read of the whole and than the
// synchronous reads (docs/measurements.md); the rest during the run in
// blocks of kReadAhead, since each synchronous read has a cost of its own
// whatever its size and the run asks for 64 KiB at a time (and 1 KiB where
// it looks for a line end).
const kPrefetch = 16 << 20;
const kPrefetchPiece = 2 << 20;
const kReadAhead = 4 << 20;

async function prefetch(file) {
  const end = Math.min(file.size, kPrefetch);
  const reads = [];
  for (let start = 0; start < end; start += kPrefetchPiece) {
    reads.push(file.slice(start, Math.min(end, start + kPrefetchPiece)).arrayBuffer());
  }
  const pieces = (await Promise.all(reads)).map((buffer) => new Uint8Array(buffer));
  return {pieces, end};
}

function readCached(entry, offset, target) {
  const prefetched = entry.prefetched;
  if (prefetched !== undefined && offset < prefetched.end) {
    // Up to the end of what was read ahead: the next read goes on from there.
    let got = 0;
    while (got < target.length && offset + got < prefetched.end) {
      const at = offset + got;
      const piece = prefetched.pieces[Math.floor(at / kPrefetchPiece)];
      const from = at % kPrefetchPiece;
      const count = Math.min(piece.length - from, target.length - got);
      target.set(piece.subarray(from, from + count), got);
      got += count;
    }
    return got;
  }
  const cache = entry.cache;
  if (cache === undefined || offset < cache.start || offset + target.length > cache.start + cache.bytes.length) {
    if (target.length >= kReadAhead) return readBlob(entry.file, offset, target);
    const start = offset - offset % kReadAhead;
    const bytes = new Uint8Array(Math.min(2 * kReadAhead, entry.file.size - start));
    const got = readBlob(entry.file, start, bytes);
    if (got < 0) return got;
    entry.cache = {start, bytes: bytes.subarray(0, got)};
    if (offset >= start + got) return 0;
  }
  const from = offset - entry.cache.start;
  const count = Math.min(target.length, entry.cache.bytes.length - from);
  target.set(entry.cache.bytes.subarray(from, from + count));
  return count;
}

function readBlob(blob, offset, target) {
  const end = Math.min(blob.size, offset + target.length);
  if (offset >= end) return 0;
  try {
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(offset, end)));
    target.set(bytes);
    return bytes.length;
  } catch (error) {
    return kUnreadable;
  }
}

const run = {
  id: 0,
  text: null,        // {name, file}
  files: new Map(),  // name -> {file} (the text) or an Output
  handles: new Map(),  // handle -> {name, entry, position}
  nextHandle: 3,
  console: null,
  reported: 0,       // text bytes read at the last progress message
  step: "",
};

function post(message, transfer = []) {
  postMessage(Object.assign({id: run.id}, message), transfer);
}

function setStep(step) {
  if (run.step === step) return;
  run.step = step;
  post({type: "progress", step, read: run.text.file.size, size: run.text.file.size});
}

// What the module calls (host_web.cpp).
const host = {
  open(name) {
    const entry = run.files.get(name);
    if (entry === undefined) return kNotFound;
    const handle = run.nextHandle++;
    run.handles.set(handle, {name, entry, position: 0});
    return handle;
  },
  size(handle) {
    const open = run.handles.get(handle);
    if (open === undefined) return kBadHandle;
    return open.entry.file !== undefined ? open.entry.file.size : open.entry.size;
  },
  read(handle, target, offset) {
    const open = run.handles.get(handle);
    if (open === undefined) return kBadHandle;
    const at = offset < 0 ? open.position : offset;
    const isText = open.entry.file !== undefined;
    const got = isText ? readCached(open.entry, at, target) : readOutput(open.entry, at, target);
    if (got > 0) {
      if (offset < 0) open.position += got;
      if (isText && at + got - run.reported >= kProgressEvery) {
        run.reported = at + got;
        post({type: "progress", step: "reading", read: run.reported, size: open.entry.file.size});
      }
    }
    return got;
  },
  create(name) {
    if (run.files.has(name)) return kExists;
    const output = Output();
    run.files.set(name, output);
    const fd = run.nextHandle++;
    run.handles.set(fd, {name, entry: output, position: 0});
    if (run.step === "transforming") setStep("writing");
    return fd;
  },
  write(fd, first, second) {
    const output = fd === 1 ? run.console : (run.handles.get(fd) || {}).entry;
    if (output === undefined || output.file !== undefined) return kBadHandle;
    append(output, first);
    append(output, second);
    return 0;
  },
  close(handle) {
    const open = run.handles.get(handle);
    run.handles.delete(handle);
    // The text is closed once the import has read it all.
    if (open !== undefined && open.entry === run.files.get(run.text.name) && run.step === "reading") {
      setStep("transforming");
    }
  },
  rename(from, to) {
    const entry = run.files.get(from);
    if (entry === undefined) return kNotFound;
    run.files.delete(from);
    run.files.set(to, entry);
    return 0;
  },
  remove(name) {
    return run.files.delete(name) ? 0 : kNotFound;
  },
};

// The command text for a file: its name without ".txt", as an observer
// types it.
function commandTextOf(name) {
  return name.endsWith(".txt") ? name.slice(0, -4) : name;
}

// Runs the module's ConvertObservation on the words of a command line, in
// the module's memory as C strings and an array of pointers to them.
function convertWords(module, words) {
  const pointers = words.map((word) => {
    const bytes = module.lengthBytesUTF8(word) + 1;
    const pointer = module._malloc(bytes);
    module.stringToUTF8(word, pointer, bytes);
    return pointer;
  });
  const array = module._malloc(4 * Math.max(words.length, 1));
  pointers.forEach((pointer, i) => module.setValue(array + 4 * i, pointer, "*"));
  const messagePointer = module._malloc(kMessageCapacity);
  const status = module._ConvertObservation(words.length, array, messagePointer, kMessageCapacity);
  const message = module.UTF8ToString(messagePointer);
  module._free(messagePointer);
  module._free(array);
  pointers.forEach((pointer) => module._free(pointer));
  return {status, message};
}

// options: the option words the page asks for ("--sigmf" ...), given
// before the name as on the command line; "--" keeps a name that begins
// with "--" a name.
function convert(module, id, file, prefetched, options = []) {
  run.id = id;
  run.text = {name: file.name, file};
  run.files = new Map([[file.name, {file, prefetched}]]);
  run.handles = new Map();
  run.nextHandle = 3;
  run.console = Output();
  run.reported = 0;
  run.step = "reading";

  const {status, message} = convertWords(module, [...options, "--", commandTextOf(file.name)]);

  if (status !== 0) {
    post({type: "failed", status, message});
    return;
  }
  // The report line from the console's first bytes, still at hand here:
  // reading them back from the Blob would wait for the browser.
  const head = new Uint8Array(Math.min(run.console.size, 256));
  readOutput(run.console, 0, head);
  let lineEnd = head.indexOf(13);
  if (lineEnd < 0) lineEnd = head.length;
  const report = new TextDecoder().decode(head.subarray(0, lineEnd));

  // Every file left besides the text is an output under its own name: the
  // recording first, as the command line lists them, the console's bytes
  // last. Making a Blob takes time by the byte, so the page makes the
  // Blobs of the outputs the picture does not read, from their chunks
  // handed over whole, while the worker makes the others.
  const files = [];
  const outputs = new Map();
  for (const [name, entry] of run.files) {
    if (entry.file === undefined) {
      files.push({name, entry});
      outputs.set(name, entry);
    }
  }
  files.sort((a, b) => (b.name.endsWith(".wav") ? 1 : 0) - (a.name.endsWith(".wav") ? 1 : 0));
  files.push({name: "console.out", entry: run.console});
  const pictured = (name) => name === "fft.dat" || name.endsWith(".wav");
  const handed = [];
  const transfer = [];
  for (const file of files) {
    if (pictured(file.name)) continue;
    const chunks = heldChunks(file.entry);
    handed.push({name: file.name, parts: file.entry.parts.concat(chunks)});
    for (const chunk of chunks) transfer.push(chunk.buffer);
    file.entry.chunks = [];
  }
  post({type: "parts", files: handed}, transfer);
  for (const file of files) {
    file.blob = pictured(file.name) ? blobOf(file.entry) : undefined;
    delete file.entry;
  }
  post({type: "done", files, report});
  run.files = new Map();
  postPicture(files, outputs);
}

// ---- the picture's data: the spectrum from fft.dat, the spectrogram from
// the recording's samples.

const kSampleCount = 262144;
// N times the bin width (a binary32 value), exactly.
const kRateHz = 114.855194091796875;
const kRateText = "114.855194091796875";
const kSpectrumColumns = 1200;
const kSegment = 1024;
const kPeakMarginDb = 20;

function floatsOf(output, offset, count) {
  const bytes = new Uint8Array(count * 4);
  const got = readOutput(output, offset, bytes);
  return new Float32Array(bytes.buffer, 0, Math.max(0, got) >> 2);
}

function toDb(power) {
  return 10 * Math.log10(Math.max(power, 1e-300));
}

// In place, a radix-2 FFT of n complex values (re, im).
function fft(re, im) {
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
    const angle = -2 * Math.PI / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; ++k) {
        const wr = Math.cos(angle * k), wi = Math.sin(angle * k);
        const a = start + k, b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr; im[b] = im[a] - ti;
        re[a] += tr; im[a] += ti;
      }
    }
  }
}

function postPicture(files, outputs) {
  const sampleFile = outputs.get("fft.dat");
  const recording = outputs.get(files.find((f) => f.name.endsWith(".wav")).name);
  const n = kSampleCount;

  // The spectrum as the text gave it: the first N pairs, zeros beyond.
  const pairs = floatsOf(sampleFile, 0, 2 * n);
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
  const sorted = Float64Array.from(power).sort();
  const floor = sorted[n >> 1] * Math.pow(10, kPeakMarginDb / 10);
  const peaks = [];
  for (let k = 1; k + 1 < n; ++k) {
    const p = power[k];
    if (p > 0 && p > floor && p >= power[k - 1] && p >= power[k + 1]) peaks.push(k);
  }
  peaks.sort((a, b) => power[b] - power[a]);
  const listed = peaks.slice(0, 4).map((k) => ({hz: (k - n / 2) * kRateHz / n, db: toDb(power[k])}));

  // The spectrogram: Hann-windowed segments of the samples, centred order.
  const samples = floatsOf(recording, 132, 2 * n);
  const columns = Math.floor(samples.length / 2 / kSegment);
  const image = new Float32Array(columns * kSegment);
  const window = new Float64Array(kSegment);
  let windowEnergy = 0;
  for (let i = 0; i < kSegment; ++i) {
    window[i] = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (kSegment - 1));
    windowEnergy += window[i] * window[i];
  }
  const re = new Float64Array(kSegment), im = new Float64Array(kSegment);
  for (let c = 0; c < columns; ++c) {
    for (let i = 0; i < kSegment; ++i) {
      const s = c * kSegment + i;
      re[i] = samples[2 * s] * window[i];
      im[i] = samples[2 * s + 1] * window[i];
    }
    fft(re, im);
    for (let i = 0; i < kSegment; ++i) {
      const bin = (i + kSegment / 2) % kSegment;  // row 0: the lowest frequency
      image[c * kSegment + i] = toDb((re[bin] * re[bin] + im[bin] * im[bin]) / windowEnergy);
    }
  }
  let largest = 0;
  for (const v of samples) largest = Math.max(largest, Math.abs(v));
  post({type: "picture", rateHz: kRateHz, rateText: kRateText, sampleCount: n, largest, strongest, mean, peaks: listed,
        spectrogram: {columns, rows: kSegment, image}});
}

// ---- the zip: stored entries, CRC-32 over each file's bytes.

const kCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let i = 0; i < 256; ++i) {
    let c = i;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[i] = c >>> 0;
  }
  return table;
})();

const kCrcSlice = 4 << 20;  // bytes of a Blob read back at a time

function crc32Of(blob) {
  let crc = 0xFFFFFFFF;
  const reader = new FileReaderSync();
  for (let at = 0; at < blob.size; at += kCrcSlice) {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, at + kCrcSlice)));
    for (let i = 0; i < bytes.length; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

// The MS-DOS date and time fields of a moment, local time.
function dosTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return {time, day};
}

function zipOf(folders) {
  const encoder = new TextEncoder();
  const {time, day} = dosTime(new Date());
  const parts = [];
  const central = [];
  let offset = 0;
  let count = 0;
  for (const folder of folders) {
    for (const file of folder.files) {
      const name = encoder.encode(folder.name + "/" + file.name);
      const size = file.blob.size;
      if (offset + size + 30 + name.length >= 0xFFFFFFFF) return null;  // beyond what a plain zip holds
      const crc = crc32Of(file.blob);
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034B50, true);
      local.setUint16(4, 10, true);       // version needed: 1.0, stored
      local.setUint16(6, 0x0800, true);   // names in UTF-8
      local.setUint16(8, 0, true);        // stored
      local.setUint16(10, time, true);
      local.setUint16(12, day, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, size, true);
      local.setUint32(22, size, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, 0, true);
      parts.push(local.buffer, name, file.blob);
      const entry = new DataView(new ArrayBuffer(46));
      entry.setUint32(0, 0x02014B50, true);
      entry.setUint16(4, 0x031E, true);   // made by: Unix, 3.0
      entry.setUint16(6, 10, true);
      entry.setUint16(8, 0x0800, true);
      entry.setUint16(10, 0, true);
      entry.setUint16(12, time, true);
      entry.setUint16(14, day, true);
      entry.setUint32(16, crc, true);
      entry.setUint32(20, size, true);
      entry.setUint32(24, size, true);
      entry.setUint16(28, name.length, true);
      entry.setUint32(38, (0o100644 << 16) >>> 0, true);  // a regular file, rw-r--r--
      entry.setUint32(42, offset, true);
      central.push(entry.buffer, name);
      offset += 30 + name.length + size;
      ++count;
    }
  }
  const centralSize = central.reduce((sum, part) => sum + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054B50, true);
  end.setUint16(8, count, true);
  end.setUint16(10, count, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.buffer], {type: "application/zip"});
}

// ---- messages

async function handle(module, message) {
  if (message.type === "convert") {
    run.id = message.id;
    post({type: "progress", step: "reading", read: 0, size: message.file.size});
    let prefetched;
    try {
      prefetched = await prefetch(message.file);
    } catch (error) {
      prefetched = undefined;  // the run's own reads meet the failure and report it
    }
    convert(module, message.id, message.file, prefetched, message.options);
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

// A first conversion of a small text of every field style, which nobody
// sees: the browser compiles the module's hot code fully only once it has
// run, and the observer's first file is then converted at full speed.
function warmUp(module) {
  const lines = ["20150816 172600 0 0\r\n"];
  for (let i = 0; i < 2000; ++i) {
    const v = ((i * 7919) % 2001 - 1000) / 997;
    lines.push(`${v.toExponential(7).toUpperCase()} ${(v / 3).toExponential(6).replace("e", "D")}\r\n`,
               `${(v * 10).toFixed(6)},${-v}\t${i}\r\n`);
  }
  const file = new File(lines, "20150816.txt");
  convert(module, 0, file, undefined);
  run.files = new Map();
}

let queue = createConverter({host}).then((module) => {
  warmUp(module);
  postMessage({type: "ready"});
  return module;
});
onmessage = (event) => {
  const message = event.data;
  queue = queue.then(async (module) => {
    try {
      await handle(module, message);
    } catch (error) {
      postMessage({type: message.type === "zip" ? "zip" : "failed", id: message.id, status: -1,
                   message: "the page's converter failed: " + error, error: String(error)});
    }
    return module;
  });
  queue.catch((error) => {
    postMessage({type: "failed", id: message.id, status: -1, message: "the converter did not start: " + error});
  });
};
