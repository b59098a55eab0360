// The worker's store of an output's bytes.
"use strict";

// An output's bytes are held as the run writes them, in chunks of growing
// size, and become one Blob when the run ends: a Blob copies its bytes
// once more, and each one has a cost of its own. Beyond kHeldBytes (an
// output that grows with the text) the chunks held go into a Blob part,
// which the browser keeps, so that the worker's memory stays bounded.
const kFirstChunk = 64 << 10;
const kLargestChunk = 4 << 20;
const kHeldBytes = 6 << 20;

// An output the run creates: Blob parts (`sealed` bytes), then the chunks
// still held, the last one filled up to `used`, and `spare`, the chunks of
// the last Blob part, filled again in the same order of sizes rather than
// left to the garbage collector.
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
