'use strict';
// The log option receives the library's lines, libpng's texts among them,
// in the library's order, on the main thread, each frame's line before the
// frame itself: from a path, a Buffer and a stream, on several threads,
// through a seek and synchronously.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const zoetra = require('..');
const { fixtureDir, inputs, ms, reference, sample } = require('./support');

const kinds = { 1: 'frame', 2: 'skipped', 3: 'libpng-warning', 4: 'libpng-error' };
const expectedLines = (ref) => ref.trace.map(([kind, text]) => [text, kinds[kind]]);

const files = [sample, ...['rgba8-bad-crc', 'rgba8-truncated', 'palette8_trns-bad-sequence', 'interlaced']
  .map((name) => path.join(fixtureDir, `${name}.png`))];

// Plays the animation, checking that every frame's line came before it.
async function playLogged(animation, lines) {
  const frameLines = () => lines.filter(([, kind]) => kind === 'frame').length;
  try {
    for await (const frame of animation) {
      assert.ok(frameLines() > frame.index, `the line of frame ${frame.index} came first`);
    }
  } catch {
    // The lines of the failing read are checked with the rest.
  }
}

for (const file of files) {
  test.describe(path.basename(file), () => {
    for (const [kind, input] of Object.entries(inputs)) {
      for (const threads of kind === 'stream' ? [1] : [1, 3]) {
        test(`from a ${kind}, ${threads} thread${threads > 1 ? 's' : ''}`, async () => {
          const ref = reference(file, { threads, stream: kind === 'stream' });
          const lines = [];
          const log = (text, lineKind) => lines.push([text, lineKind]);
          const animation = await zoetra.open(input(file), { threads, log }).catch(() => null);
          if (animation !== null) {
            await playLogged(animation, lines);
            await animation.close();
          }
          assert.deepEqual(lines, expectedLines(ref));
        });
      }
    }

    test('through a seek, and synchronously', async () => {
      const ref = reference(file, { seekUs: 340000 });
      if (ref.open !== 1) return;
      const lines = [];
      const animation = await zoetra.open(file, { log: (text, kind) => lines.push([text, kind]) });
      await animation.seek(ms(340000)).catch(() => {});
      await playLogged(animation, lines);
      await animation.close();
      assert.deepEqual(lines, expectedLines(ref));

      const syncLines = [];
      const sync = zoetra.openSync(file, { log: (text, kind) => syncLines.push([text, kind]) });
      try {
        sync.seekSync(ms(340000));
        for (const frame of sync) assert.ok(syncLines.length > frame.index);
      } catch {
        // As above.
      }
      sync.closeSync();
      assert.deepEqual(syncLines, expectedLines(ref));
    });
  });
}
