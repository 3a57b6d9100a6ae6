'use strict';
// Nothing leaks over 1,000 open/decode/close cycles of every kind (paths,
// Buffers and streams; frame by frame, all at once and synchronously;
// logged; on worker threads; closed, refused, damaged and left to the
// garbage collector): after a warm-up the process's memory stays flat, and
// so do its threads and open files. Flat is under 24 MiB of growth over the
// last 500 cycles: the allocator's arenas and the frames' kept memory still
// settle there (-0.5 to 10.7 MiB measured on two cores, with JavaScript's
// heap and external memory unchanged), where a handle left open every cycle
// grows it by 55 MiB. Run alone, like the event loop's test.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const zoetra = require('../..');
const { fixtureDir, sample } = require('../support');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const damaged = path.join(fixtureDir, 'rgba8-bad-crc.png');
const notPng = path.join(fixtureDir, 'not-png.png');
const sampleBytes = fs.readFileSync(sample);

async function cycle(i) {
  const log = i % 5 === 0 ? () => {} : undefined;
  const input = [() => sample, () => sampleBytes, () => fs.createReadStream(sample)][i % 3]();
  switch (i % 6) {
    case 0: {
      const animation = await zoetra.open(input, { log, threads: i % 4 === 0 ? 2 : 1 });
      for await (const frame of animation) frame.data.fill(0);
      await animation.close();
      break;
    }
    case 1:
      await zoetra.decodeAll(input, { log });
      break;
    case 2: {
      // Left open, to the garbage collector.
      const animation = await zoetra.open(input, { log });
      await animation.read();
      break;
    }
    case 3: {
      const animation = await zoetra.open(damaged, { log });
      await assert.rejects(async () => { for await (const frame of animation) frame.data.fill(0); });
      await animation.close();
      if (input !== sample && input !== sampleBytes) input.destroy();
      break;
    }
    case 4:
      await assert.rejects(zoetra.open(notPng));
      zoetra.decodeAllSync(sampleBytes);
      if (typeof input.destroy === 'function') input.destroy();
      break;
    default: {
      const animation = zoetra.openSync(sample, { log });
      for (const frame of animation) frame.data.fill(0);
      animation.seekSync(500);
      animation.closeSync();
      if (typeof input.destroy === 'function') input.destroy();
    }
  }
}

// After the collector, and the finalizers it leaves to the loop.
async function measure() {
  for (let i = 0; i < 3; i++) {
    gc();
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const status = fs.readFileSync('/proc/self/status', 'utf8');
  return {
    rss: process.memoryUsage.rss(),
    threads: Number(/^Threads:\s+(\d+)/m.exec(status)[1]),
    files: fs.readdirSync('/proc/self/fd').length,
  };
}

test('1,000 cycles leave memory, threads and open files flat', async (t) => {
  let warm;
  for (let i = 0; i < 1000; i++) {
    await cycle(i);
    if (i === 499) warm = await measure();
  }
  const end = await measure();
  const grown = (end.rss - warm.rss) / 2 ** 20;
  t.diagnostic(`rss after 500 cycles ${(warm.rss / 2 ** 20).toFixed(1)} MiB, after 1000 ${(end.rss / 2 ** 20).toFixed(1)} MiB ` +
                  `(${grown.toFixed(1)} MiB); threads ${warm.threads} -> ${end.threads}; files ${warm.files} -> ${end.files}`);
  assert.ok(grown < 24, `the process grew by ${grown.toFixed(1)} MiB over 500 cycles`);
  assert.ok(end.threads <= warm.threads, `threads ${warm.threads} -> ${end.threads}`);
  assert.ok(end.files <= warm.files, `open files ${warm.files} -> ${end.files}`);
});
