// A JPEG made to cost its decoder by its scans: a grey progressive picture whose AC scan is repeated
// thousands of times. Each repeat is a few bytes (runs of empty blocks), yet libjpeg passes over every
// block of the picture for each, so a small file holds a decoder for seconds. The window tests and the
// picture benchmark serve it.

// Bits written most significant first, with JPEG's stuffing of a zero byte after each 0xFF.
class JpegBits {
  bytes = [];
  current = 0;
  used = 0;
  put(value, count) {
    for (let i = count - 1; i >= 0; i--) {
      this.current = (this.current << 1) | ((value >> i) & 1);
      if (++this.used === 8) {
        this.bytes.push(this.current);
        if (this.current === 0xff) this.bytes.push(0);
        this.current = 0;
        this.used = 0;
      }
    }
  }
  // The last byte is filled with ones.
  end() {
    if (this.used > 0) this.put((1 << (8 - this.used)) - 1, 8 - this.used);
    return Buffer.from(this.bytes);
  }
}

const segment = (marker, body) =>
  Buffer.from([0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body]);

/**
 * A `side` x `side` grey progressive JPEG (side a multiple of 8) of one DC scan and `scans` - 1 AC scans that
 * are all the same: every block empty, told in runs of up to 32,767 blocks.
 */
export function jpegWithManyScans(scans, side = 4096) {
  const blocks = (side / 8) ** 2;
  // DC: one code, "0", for a difference of nothing. AC: the fifteen end-of-band runs, each a four-bit code
  // (its run's size class), the run's remaining bits after it.
  const dcTable = segment(0xc4, [0x00, 1, ...Array(15).fill(0), 0x00]);
  const acTable = segment(0xc4, [
    0x10,
    0,
    0,
    0,
    15,
    ...Array(12).fill(0),
    ...Array.from({ length: 15 }, (_, r) => r << 4),
  ]);
  const dc = new JpegBits();
  for (let i = 0; i < blocks; i++) dc.put(0, 1);
  const ac = new JpegBits();
  for (let left = blocks; left > 0; ) {
    const run = Math.min(left, 32767);
    const size = Math.floor(Math.log2(run));
    ac.put(size, 4);
    ac.put(run - (1 << size), size);
    left -= run;
  }
  const acScan = Buffer.concat([segment(0xda, [1, 1, 0x00, 1, 63, 0x00]), ac.end()]);
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    segment(0xdb, [0x00, ...Array(64).fill(1)]),
    segment(0xc2, [8, side >> 8, side & 0xff, side >> 8, side & 0xff, 1, 1, 0x11, 0]),
    dcTable,
    acTable,
    segment(0xda, [1, 1, 0x00, 0, 0, 0x00]),
    dc.end(),
    ...Array(scans - 1).fill(acScan),
    Buffer.from([0xff, 0xd9]),
  ]);
}
