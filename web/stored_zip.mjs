// A .zip of a few files, stored as they are (no compression): ZAV.COM is packed already and a
// text is small, and any unzip tool, DOS's included, reads stored entries.

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// The date and time as the entries carry them: MS-DOS's, local time to two seconds, 1980 on.
function dosDateTime(date) {
  const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
  return {
    date: (year - 1980) << 9 | (date.getMonth() + 1) << 5 | date.getDate(),
    time: date.getHours() << 11 | date.getMinutes() << 5 | date.getSeconds() >> 1,
  };
}

// `files`: [{ name, bytes }] with plain ASCII names; `date`: when they were made.
export function storedZip(files, date = new Date()) {
  const { date: dosDate, time: dosTime } = dosDateTime(date);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const { name, bytes } of files) {
    const nameBytes = new TextEncoder().encode(name);
    // The fields a local header and a central directory entry share, from "version needed" on.
    const common = (view, at) => {
      view.setUint16(at, 10, true);          // version needed: 1.0, stored
      view.setUint16(at + 2, 0, true);       // flags
      view.setUint16(at + 4, 0, true);       // method: stored
      view.setUint16(at + 6, dosTime, true);
      view.setUint16(at + 8, dosDate, true);
      view.setUint32(at + 10, crc32(bytes), true);
      view.setUint32(at + 14, bytes.length, true);  // compressed size
      view.setUint32(at + 18, bytes.length, true);  // size
      view.setUint16(at + 22, nameBytes.length, true);
      view.setUint16(at + 24, 0, true);      // extra field length
    };
    const local = new Uint8Array(30 + nameBytes.length);
    const localView = new DataView(local.buffer);
    localView.setUint32(0, 0x04034b50, true);
    common(localView, 4);
    local.set(nameBytes, 30);

    const entry = new Uint8Array(46 + nameBytes.length);
    const entryView = new DataView(entry.buffer);
    entryView.setUint32(0, 0x02014b50, true);
    entryView.setUint16(4, 20, true);        // made by: MS-DOS attributes, zip 2.0
    common(entryView, 6);
    // comment length, disk, internal and external attributes: all 0
    entryView.setUint32(42, offset, true);
    entry.set(nameBytes, 46);

    parts.push(local, bytes);
    central.push(entry);
    offset += local.length + bytes.length;
  }
  const centralSize = central.reduce((sum, entry) => sum + entry.length, 0);
  const end = new Uint8Array(22);
  const endView = new DataView(end.buffer);
  endView.setUint32(0, 0x06054b50, true);
  endView.setUint16(8, files.length, true);
  endView.setUint16(10, files.length, true);
  endView.setUint32(12, centralSize, true);
  endView.setUint32(16, offset, true);
  // disk numbers and comment length: 0

  const zip = new Uint8Array(offset + centralSize + end.length);
  let at = 0;
  for (const part of [...parts, ...central, end]) {
    zip.set(part, at);
    at += part.length;
  }
  return zip;
}
