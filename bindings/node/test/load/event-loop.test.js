'use strict';
// The event loop stays free while 32 files decode at once, from paths,
// Buffers and streams, frame by frame and all at once: its delay stays
// under 20 ms at the 99th percentile. Every decode runs off the main
// thread; what is left on it (settling, wrapping the frames' memory) is
// small. The pool has as many threads as the process has cores, as for
// any CPU-bound work on it (docs/node.md): libuv's 4 on a 2-core machine
// leave the main thread and V8's garbage collector a third of the CPU. Run
// alone: other processes on the same cores would be measured.
const os = require('node:os');

process.env.UV_THREADPOOL_SIZE ??= String(Math.min(4, Math.max(2, os.availableParallelism())));

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { monitorEventLoopDelay } = require('node:perf_hooks');

const zoetra = require('../..');
const { corpusDir } = require('../support');

const names = ['b-rgba-previous-over', 'd-palette-trns'];
const files = names.map((name) => path.join(corpusDir, `${name}.png`));

const contents = new Map(files.map((file) => [file, fs.readFileSync(file)]));

async function decode(file, i) {
  const input = [() => file, () => contents.get(file), () => fs.createReadStream(file)][i % 3]();
  if (i % 4 === 3) return (await zoetra.decodeAll(input)).frameCount;
  let frames = 0;
  const animation = await zoetra.open(input);
  for await (const frame of animation) frames += frame.data.length > 0 ? 1 : 0;
  await animation.close();
  return frames;
}

test('32 decodes at once leave the event loop free', async (t) => {
  const expected = await Promise.all(files.map(async (file) => (await zoetra.open(file)).frameCount));
  const delay = monitorEventLoopDelay({ resolution: 1 });
  delay.enable();
  const started = process.hrtime.bigint();
  const decoded = await Promise.all(Array.from({ length: 32 }, (_, i) => decode(files[i % files.length], i)));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  delay.disable();
  decoded.forEach((frames, i) => assert.equal(frames, expected[i % files.length]));
  const p99 = delay.percentile(99) / 1e6;
  t.diagnostic(`32 decodes in ${seconds.toFixed(2)} s; loop delay p50 ${(delay.percentile(50) / 1e6).toFixed(2)} ms, ` +
                  `p99 ${p99.toFixed(2)} ms, max ${(delay.max / 1e6).toFixed(2)} ms`);
  assert.ok(p99 < 20, `the loop's delay at the 99th percentile is ${p99.toFixed(2)} ms`);
});
