'use strict';
// Every fixture from a path, a Buffer and a stream: the geometry, the
// timeline and every frame (pixels, index, start, delay, changed
// rectangle) are the library's own, a damaged file's good frames come
// before the error of the frame that broke, and a refused file is refused
// with the library's code and text. The same through the synchronous twins
// and through decodeAll.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const zoetra = require('..');
const {
  assertAll, assertBroken, assertOpened, assertPlaythrough, assertRefused, assertTimeline, fixtureFiles, inputs,
  playAsync, playSync, reference,
} = require('./support');

for (const [kind, input] of Object.entries(inputs)) {
  test.describe(`from a ${kind}`, () => {
    for (const file of fixtureFiles()) {
      const ref = reference(file, { stream: kind === 'stream' });
      test(path.basename(file), async () => {
        if (ref.open !== 1) {
          await assert.rejects(zoetra.open(input(file)), (error) => assertRefused(error, ref));
          await assert.rejects(zoetra.decodeAll(input(file)), (error) => assertRefused(error, ref));
          return;
        }
        const animation = await zoetra.open(input(file));
        assertOpened(animation, ref);
        const { frames, error } = await playAsync(animation);
        assertPlaythrough(frames, error, ref);
        assertTimeline(animation, ref.durationAfterUs, ref.delaysAfterUs);
        // Past the end, or past the damage, it stays so.
        if (ref.read < 0) await assert.rejects(animation.read(), (e) => assertBroken(e, ref));
        else assert.equal(await animation.read(), null);
        await animation.close();

        if (ref.read < 0) {
          await assert.rejects(zoetra.decodeAll(input(file)), (e) => assertBroken(e, ref));
        } else {
          assertAll(await zoetra.decodeAll(input(file)), ref);
        }
      });
    }
  });
}

// The synchronous twins, for scripts: the same frames and errors.
for (const kind of ['path', 'buffer']) {
  test.describe(`synchronously from a ${kind}`, () => {
    for (const file of fixtureFiles()) {
      const ref = reference(file);
      test(path.basename(file), () => {
        if (ref.open !== 1) {
          assert.throws(() => zoetra.openSync(inputs[kind](file)), (error) => assertRefused(error, ref));
          return;
        }
        const animation = zoetra.openSync(inputs[kind](file));
        assertOpened(animation, ref);
        const { frames, error } = playSync(animation);
        assertPlaythrough(frames, error, ref);
        animation.closeSync();
        if (ref.read < 0) {
          assert.throws(() => zoetra.decodeAllSync(inputs[kind](file)), (e) => assertBroken(e, ref));
        } else {
          assertAll(zoetra.decodeAllSync(inputs[kind](file)), ref);
        }
      });
    }
  });
}
