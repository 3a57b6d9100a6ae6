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
const { fixtureFiles, inputs, reference, statusError } = require('./support');

const ms = (us) => us / 1000;

function assertTimeline(animation, durationUs, delaysUs) {
  assert.equal(animation.duration, ms(durationUs));
  assert.deepEqual(animation.delays, delaysUs.map(ms));
}

function assertOpened(animation, ref) {
  assert.deepEqual(
    { width: animation.width, height: animation.height, frameCount: animation.frameCount,
      loopCount: animation.loopCount },
    { width: ref.width, height: ref.height, frameCount: ref.frameCount, loopCount: ref.loopCount });
  assertTimeline(animation, ref.durationUs, ref.delaysUs);
}

// A playthrough's frames and the error it ended with, as the library gave them.
function assertPlaythrough(frames, error, ref) {
  assert.equal(frames.length, ref.frames.length, 'frames delivered');
  frames.forEach((frame, i) => {
    const r = ref.frames[i];
    assert.deepEqual(
      { index: frame.index, start: frame.start, delay: frame.delay, changed: frame.changed },
      { index: r.index, start: ms(r.startUs), delay: ms(r.endUs - r.startUs),
        changed: { left: r.changed[0], top: r.changed[1], width: r.changed[2], height: r.changed[3] } },
      `frame ${i}`);
    assert.ok(Buffer.isBuffer(frame.data) && frame.data.equals(r.data), `frame ${i}'s pixels`);
  });
  if (ref.read < 0) {
    assert.ok(error instanceof Error, 'the playthrough fails');
    assert.deepEqual({ code: error.code, message: error.message, frame: error.frame },
                     { ...statusError(ref.read, ref.readText), frame: ref.frames.length });
  } else {
    assert.equal(error, undefined);
  }
}

async function playAsync(animation) {
  const frames = [];
  try {
    for await (const frame of animation) frames.push(frame);
  } catch (error) {
    return { frames, error };
  }
  return { frames, error: undefined };
}

function playSync(animation) {
  const frames = [];
  try {
    for (const frame of animation) frames.push(frame);
  } catch (error) {
    return { frames, error };
  }
  return { frames, error: undefined };
}

function assertAll(all, ref) {
  assert.deepEqual(
    { width: all.width, height: all.height, pageHeight: all.pageHeight, frameCount: all.frameCount,
      loopCount: all.loopCount, delays: all.delays },
    { width: ref.width, height: ref.height, pageHeight: ref.height, frameCount: ref.frames.length,
      loopCount: ref.loopCount, delays: ref.delaysAfterUs.map(ms) });
  assert.ok(all.data.equals(Buffer.concat(ref.frames.map((f) => f.data))), 'the stacked frames');
}

function assertRefused(error, ref) {
  assert.deepEqual({ code: error.code, message: error.message }, statusError(ref.open, ref.openText));
  return true;
}

function assertBroken(error, ref) {
  assert.deepEqual({ code: error.code, message: error.message, frame: error.frame },
                   { ...statusError(ref.read, ref.readText), frame: ref.frames.length });
  return true;
}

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
