// The worker's reads of the chosen text.
"use strict";

// The chosen text is read by the browser's asynchronous reads, which are
// several times as fast as the synchronous one (FileReaderSync) and may run
// side by side: its first kPrefetch bytes before the run starts, in pieces
// of kPrefetchPiece asked for at once; the rest during the run in windows of
// kWindow, asked for kWindowsAhead ahead of the one the run reads, which
// the run waits for only when it has not yet arrived (the module then
// unwinds and resumes, host_web.cpp). Windows behind the run are dropped,
// so that the worker holds a few windows of the text whatever its size.
// In Chromium the windows ahead were seldom there when the run came to them
// (the reads seem to advance only while the worker waits), so each wait is
// for every window on its way.
const kPrefetch = 16 << 20;
const kPrefetchPiece = 2 << 20;
const kWindow = 4 << 20;
const kWindowsAhead = 8;

async function prefetch(file) {
  const end = Math.min(file.size, kPrefetch);
  const reads = [];
  for (let start = 0; start < end; start += kPrefetchPiece) {
    reads.push(file.slice(start, Math.min(end, start + kPrefetchPiece)).arrayBuffer());
  }
  const pieces = (await Promise.all(reads)).map((buffer) => new Uint8Array(buffer));
  return {pieces, end};
}

// The window of the text that starts at index * kWindow, asked for once.
function windowOf(entry, index) {
  let window = entry.windows.get(index);
  if (window === undefined) {
    const start = index * kWindow;
    window = {bytes: null, failed: false};
    window.arriving = entry.file.slice(start, Math.min(entry.file.size, start + kWindow)).arrayBuffer().then(
        (buffer) => { window.bytes = new Uint8Array(buffer); }, () => { window.failed = true; });
    entry.windows.set(index, window);
  }
  return window;
}

// Up to target.length bytes of the text from offset into target: the
// count, a failure code, or a promise of either when the bytes are on their
// way. A read stops at the end of what was read ahead or of a window.
function readText(entry, offset, target) {
  const prefetched = entry.prefetched;
  if (prefetched !== undefined && offset < prefetched.end) {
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
  if (offset >= entry.file.size) return 0;
  if (entry.windows === undefined) entry.windows = new Map();
  const index = Math.floor(offset / kWindow);
  for (const behind of entry.windows.keys()) {
    if (behind < index - 1) entry.windows.delete(behind);  // the one before stays, for a look back
  }
  for (let ahead = index + 1; ahead <= index + kWindowsAhead && ahead * kWindow < entry.file.size; ++ahead) {
    windowOf(entry, ahead);
  }
  const window = windowOf(entry, index);
  const copy = () => {
    if (window.failed) return host.failures.unreadable;
    const from = offset - index * kWindow;
    const count = Math.min(target.length, window.bytes.length - from);
    target.set(window.bytes.subarray(from, from + count));
    return Math.max(0, count);
  };
  if (window.bytes !== null || window.failed) return copy();
  // The wait is for every window on its way, read side by side: the
  // browser goes on with them only while the worker waits.
  const arriving = [];
  for (const other of entry.windows.values()) if (other.bytes === null) arriving.push(other.arriving);
  return Promise.all(arriving).then(copy);
}

// An output's bytes from its Blob, read back synchronously.
function readBlob(blob, offset, target) {
  const end = Math.min(blob.size, offset + target.length);
  if (offset >= end) return 0;
  try {
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(offset, end)));
    target.set(bytes);
    return bytes.length;
  } catch (error) {
    return host.failures.unreadable;
  }
}
