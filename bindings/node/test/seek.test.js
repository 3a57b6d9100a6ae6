'use strict';
// Seeking and the start time: around every frame boundary, before the
// start and past the end, the frames after a seek (from wherever the
// animation stood) and after opening at a start time are the library's
// after its own seek; backwards, and past damage. A stream seeks only
// where nothing needs to move, and reads on where it was after a refusal.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const zoetra = require('..');
const {
  assertPlaythrough, fixtureDir, inputs, ms, playAsync, playSync, reference, sample, statusError,
} = require('./support');

const files = [sample, ...['mixed_delays', 'thirds', 'long_delays', 'dispose_previous_blend_over', 'rgba8-bad-crc']
  .map((name) => path.join(fixtureDir, `${name}.png`))];

// Times on either side of and on every frame boundary, within frames,
// before the start and past the end, in microseconds.
function timesAround(delaysUs) {
  const times = new Set([-5000, 0, 1]);
  let start = 0;
  for (const delay of delaysUs) {
    for (const t of [start - 1, start, start + 1, start + Math.floor(delay / 2)]) times.add(t);
    start += delay;
  }
  for (const t of [start - 1, start, start + 100000]) times.add(t);
  return [...times].filter((t) => t >= -5000).sort((a, b) => a - b);
}

// The frame after the last delivered is the one that broke; with none
// delivered since the seek, it is not checked here.
const brokenAfter = (ref) => (ref.frames.length > 0 ? ref.frames.at(-1).index + 1 : null);

function assertSeek(error, ref) {
  if (ref.seek === 1) {
    assert.equal(error, undefined);
  } else {
    assert.deepEqual({ code: error?.code, message: error?.message }, statusError(ref.seek, ref.seekText));
  }
}

for (const file of files) {
  const whole = reference(file);
  test.describe(path.basename(file), () => {
    for (const us of timesAround(whole.delaysAfterUs)) {
      const ref = reference(file, { seekUs: us });
      test(`seek to ${ms(us)} ms after two frames, and opening there`, async () => {
        const animation = await zoetra.open(file);
        await animation.read().catch(() => {});
        await animation.read().catch(() => {});
        const seekError = await animation.seek(ms(us)).then(() => undefined, (error) => error);
        assertSeek(seekError, ref);
        const { frames, error } = await playAsync(animation);
        assertPlaythrough(frames, error, ref, brokenAfter(ref));
        await animation.close();

        if (ref.seek === 1) {
          const started = await zoetra.open(inputs.buffer(file), { start: ms(us) });
          const played = await playAsync(started);
          assertPlaythrough(played.frames, played.error, ref, brokenAfter(ref));
          await started.close();
        } else {
          await assert.rejects(zoetra.open(file, { start: ms(us) }), { code: 'ZOETRA_SEEK_TIME_DECODE_ERROR' });
        }
      });
    }

    test('back to the start after the end, synchronously too', async () => {
      const animation = await zoetra.open(file);
      await playAsync(animation);
      await animation.seek(0);
      const again = await playAsync(animation);
      assertPlaythrough(again.frames, again.error, whole);
      animation.seekSync(0);
      const sync = playSync(animation);
      assertPlaythrough(sync.frames, sync.error, whole);
      await animation.close();
    });
  });
}

// The library reads a stream without seek only forwards, and seeks it
// only where nothing needs to move.
test.describe('a stream', () => {
  const whole = reference(sample, { stream: true });

  test('seeks as the library seeks a stream: nowhere but where it stands', async () => {
    for (const us of [0, 540000]) {
      const ref = reference(sample, { stream: true, seekUs: us });
      const animation = await zoetra.open(inputs.stream(sample));
      const seekError = await animation.seek(ms(us)).then(() => undefined, (error) => error);
      assertSeek(seekError, ref);
      const { frames, error } = await playAsync(animation);
      assertPlaythrough(frames, error, ref);
      await animation.close();
    }
  });

  test('refused a seek, reads on where it was', async () => {
    const animation = await zoetra.open(inputs.stream(sample));
    const first = await animation.read();
    const second = await animation.read();
    await assert.rejects(animation.seek(0), { code: 'ZOETRA_SEEK_TIME_NOT_SEEKABLE' });
    await assert.rejects(animation.seek(900), { code: 'ZOETRA_SEEK_TIME_NOT_SEEKABLE' });
    const rest = await playAsync(animation);
    assertPlaythrough([first, second, ...rest.frames], rest.error, whole);
    await animation.close();
  });

  test('opens at the start only', async () => {
    const started = await zoetra.open(inputs.stream(sample), { start: 0 });
    const { frames, error } = await playAsync(started);
    assertPlaythrough(frames, error, whole);
    await assert.rejects(zoetra.open(inputs.stream(sample), { start: 540 }),
                         { code: 'ZOETRA_SEEK_TIME_NOT_SEEKABLE' });
  });
});
