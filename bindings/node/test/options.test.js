'use strict';
// The options: limits refuse as the library refuses (its own codes for
// negative values too), decodeAll's frames count against the byte limit,
// every thread count gives the library's frames, and what is not an
// option's value is a TypeError or RangeError before anything opens.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const zoetra = require('..');
const {
  assertPlaythrough, assertRefused, chunk, fixtureDir, fixtureFiles, inputs, playAsync, reference, sample,
} = require('./support');

// The sample is 96 x 64 pixels in 10 frames.
const limits = [
  { maxPixels: 96 * 64 - 1 },
  { maxPixels: 96 * 64 },
  { maxPixels: 0 },
  { maxPixels: -1 },
  { maxFrames: 9 },
  { maxFrames: 10 },
  { maxFrames: -1 },
  { maxBytes: 4096 },
  { maxBytes: 0 },
  { maxBytes: -1 },
  { threads: -1 },
];

test.describe('limits as the library applies them', () => {
  for (const [kind, input] of Object.entries(inputs)) {
    for (const options of limits) {
      const ref = reference(sample, { ...options, stream: kind === 'stream' });
      test(`${JSON.stringify(options)} from a ${kind}`, async () => {
        if (ref.open !== 1) {
          await assert.rejects(zoetra.open(input(sample), options), (error) => assertRefused(error, ref));
          return;
        }
        const animation = await zoetra.open(input(sample), options);
        const { frames, error } = await playAsync(animation);
        assertPlaythrough(frames, error, ref);
        await animation.close();
      });
    }
  }

  test('decodeAll counts its frames against maxBytes', async () => {
    const stacked = 10 * 96 * 64 * 4;
    const maxBytes = stacked - 1;
    assert.equal(reference(sample, { maxBytes }).open, 1, 'the handle itself fits');
    await assert.rejects(zoetra.decodeAll(sample, { maxBytes }), { code: 'ZOETRA_OPEN_OVER_BYTE_LIMIT' });
    assert.equal((await zoetra.decodeAll(sample, { maxBytes: stacked })).data.length, stacked);
  });

  test('frames together larger than a Buffer are refused before decoding', async () => {
    // 100 frames of 4096 x 4096 declared: 6.4 GiB of frames, over Node's 4 GiB.
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(4096, 0);
    ihdr.writeUInt32BE(4096, 4);
    ihdr.set([8, 6, 0, 0, 0], 8);
    const actl = Buffer.alloc(8);
    actl.writeUInt32BE(100, 0);
    const fctl = Buffer.alloc(26);
    fctl.writeUInt32BE(4096, 4);
    fctl.writeUInt32BE(4096, 8);
    fctl.writeUInt16BE(1, 22);
    const file = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
                                chunk('acTL', actl), chunk('fcTL', fctl), chunk('IDAT', Buffer.from([0x78]))]);
    const unlimited = { maxPixels: 0, maxFrames: 0, maxBytes: 0 };
    await assert.rejects(zoetra.decodeAll(file, unlimited), (e) => e instanceof RangeError && e.code === 'ERR_BUFFER_TOO_LARGE');
    await assert.rejects(zoetra.decodeAll(file), { code: 'ZOETRA_OPEN_OVER_BYTE_LIMIT' });
  });

  test('a missing file', async () => {
    const missing = path.join(fixtureDir, 'no-such-file.png');
    const ref = reference(missing);
    await assert.rejects(zoetra.open(missing), (error) => assertRefused(error, ref));
    assert.throws(() => zoetra.openSync(missing), (error) => assertRefused(error, ref));
  });
});

test.describe('threads', () => {
  const files = fixtureFiles().filter((file) => reference(file).open === 1);
  for (const threads of [2, 3, 8, 0]) {
    test(`${threads} threads decode every fixture as the library does`, async () => {
      for (const file of files) {
        const ref = reference(file, { threads });
        for (const input of [inputs.path, inputs.buffer]) {
          const animation = await zoetra.open(input(file), { threads });
          const { frames, error } = await playAsync(animation);
          assertPlaythrough(frames, error, ref);
          await animation.close();
        }
      }
    });
  }
});

test.describe('arguments that are no options', () => {
  const cases = [
    [{ pixels: 'argb' }, TypeError, 'ERR_INVALID_ARG_VALUE'],
    [{ pixels: 4 }, TypeError, 'ERR_INVALID_ARG_VALUE'],
    [{ threads: 1.5 }, TypeError, 'ERR_INVALID_ARG_TYPE'],
    [{ threads: '2' }, TypeError, 'ERR_INVALID_ARG_TYPE'],
    [{ threads: 2 ** 31 }, RangeError, 'ERR_OUT_OF_RANGE'],
    [{ maxFrames: 2 ** 31 }, RangeError, 'ERR_OUT_OF_RANGE'],
    [{ maxPixels: 2 ** 53 }, RangeError, 'ERR_OUT_OF_RANGE'],
    [{ maxBytes: Infinity }, TypeError, 'ERR_INVALID_ARG_TYPE'],
    [{ start: NaN }, TypeError, 'ERR_INVALID_ARG_TYPE'],
    [{ start: '100' }, TypeError, 'ERR_INVALID_ARG_TYPE'],
    [{ log: 'console' }, TypeError, 'ERR_INVALID_ARG_TYPE'],
    [null, TypeError, 'ERR_INVALID_ARG_TYPE'],
    ['rgba', TypeError, 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [options, type, code] of cases) {
    test(`options ${JSON.stringify(options)}`, async () => {
      await assert.rejects(zoetra.open(sample, options), (e) => e instanceof type && e.code === code);
      await assert.rejects(zoetra.decodeAll(sample, options), (e) => e instanceof type && e.code === code);
      assert.throws(() => zoetra.openSync(sample, options), (e) => e instanceof type && e.code === code);
    });
  }

  for (const input of [undefined, 42, {}, [1, 2, 3], new URL('https://example.invalid/a.png')]) {
    test(`input ${String(input)}`, async () => {
      await assert.rejects(zoetra.open(input), TypeError);
      assert.throws(() => zoetra.openSync(input), TypeError);
    });
  }

  test('a stream opens only asynchronously', () => {
    assert.throws(() => zoetra.openSync(inputs.stream(sample)), { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => zoetra.decodeAllSync(inputs.stream(sample)), { code: 'ERR_INVALID_ARG_TYPE' });
  });

  test('a seek to what is no time', async () => {
    const animation = await zoetra.open(sample);
    await assert.rejects(animation.seek('100'), { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => animation.seekSync(NaN), { code: 'ERR_INVALID_ARG_TYPE' });
    await animation.close();
  });
});
