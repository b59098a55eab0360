// The zip of the observations: stored entries, CRC-32 over each file's
// bytes, names in UTF-8.
"use strict";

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
