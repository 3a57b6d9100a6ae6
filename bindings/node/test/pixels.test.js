'use strict';
// The pixel layouts: every fixture, whatever its own layout, comes in each
// of the package's exactly as the library delivers that layout, described
// in sharp's raw terms (4 channels; 'ushort' samples for 'rgba16';
// premultiplied or not); 'rgba' by default.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const zoetra = require('..');
const { assertAll, assertPlaythrough, fixtureFiles, layouts, playAsync, reference } = require('./support');

const files = fixtureFiles().filter((file) => reference(file).open === 1);

for (const pixels of Object.keys(layouts)) {
  test.describe(pixels, () => {
    for (const file of files) {
      const ref = reference(file, { pixels });
      test(path.basename(file), async () => {
        const animation = await zoetra.open(file, pixels === 'rgba' ? undefined : { pixels });
        const sampleBytes = pixels === 'rgba16' ? 2 : 1;
        assert.deepEqual(
          { pixels: animation.pixels, channels: animation.channels, depth: animation.depth,
            premultiplied: animation.premultiplied },
          { pixels, channels: 4, depth: sampleBytes === 2 ? 'ushort' : 'uchar',
            premultiplied: pixels.endsWith('-premultiplied') });
        assert.equal(ref.pitch, ref.width * 4 * sampleBytes);
        const { frames, error } = await playAsync(animation);
        assertPlaythrough(frames, error, ref);
        await animation.close();
        if (ref.read === 0) {
          const all = await zoetra.decodeAll(file, { pixels });
          assertAll(all, ref);
          assert.deepEqual([all.channels, all.depth], [4, sampleBytes === 2 ? 'ushort' : 'uchar']);
        }
      });
    }
  });
}
