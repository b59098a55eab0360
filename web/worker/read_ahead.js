// The worker's reads of the chosen text.
"use strict";

// The chosen text is read ahead: its first kPrefetch bytes before the run
// starts, by the browser's asynchronous reads of kPrefetchPiece each, all
// at once (a third faster than one read of the whole, and twice as fast as
// the synchronous read); the rest during the run in blocks of kReadAhead,
// since each synchronous read has a cost of its own whatever its size
// and the run asks for 64 KiB at a time (and 1 KiB where it looks for a
// line end).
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
    return host.failures.unreadable;
  }
}
