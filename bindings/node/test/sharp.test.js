'use strict';
// The README's examples run as written (the sample as 'sticker.png'), the
// sharp one with the real sharp: APNG -> animated WebP -> read back by
// sharp has the file's frame count, delays and loop count, and every page
// is the library's frame (lossless WebP; where a frame is fully
// transparent the animation encoder keeps no colour, so only alpha is
// compared there). docs/node.md shows the same sharp example.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const sharp = require('sharp');

const { reference, sample } = require('./support');

const packageDir = path.join(__dirname, '..');
const readme = fs.readFileSync(path.join(packageDir, 'README.md'), 'utf8');
const examples = [...readme.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);

// Inside the package, so that `import 'zoetra'` finds it by its own name.
function runExample(t, code) {
  const dir = fs.mkdtempSync(path.join(packageDir, 'build', 'example-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.copyFileSync(sample, path.join(dir, 'sticker.png'));
  fs.writeFileSync(path.join(dir, 'example.mjs'), code);
  execFileSync(process.execPath, ['example.mjs'], { cwd: dir, stdio: 'pipe' });
  return dir;
}

test('the README has its two examples', () => {
  assert.equal(examples.length, 2);
  const guide = process.env.ZOETRA_TEST_GUIDE;
  if (guide !== undefined) {
    assert.ok(fs.readFileSync(guide, 'utf8').includes(examples[1]), 'docs/node.md shows the same sharp example');
  }
});

test('the first example runs', (t) => {
  runExample(t, examples[0]);
});

test('APNG to animated WebP with sharp, read back by sharp', async (t) => {
  const dir = runExample(t, examples[1]);
  const webp = fs.readFileSync(path.join(dir, 'sticker.webp'));
  const ref = reference(sample, { pixels: 'rgba' });
  const meta = await sharp(webp, { animated: true }).metadata();
  assert.deepEqual({ pages: meta.pages, pageHeight: meta.pageHeight, width: meta.width, loop: meta.loop, delay: meta.delay },
                   { pages: ref.frames.length, pageHeight: ref.height, width: ref.width, loop: ref.loopCount,
                     delay: ref.delaysAfterUs.map((us) => Math.round(us / 1000)) });
  const pages = await sharp(webp, { animated: true }).ensureAlpha().raw().toBuffer();
  const bytes = ref.pitch * ref.height;
  ref.frames.forEach((frame, i) => {
    const page = pages.subarray(i * bytes, (i + 1) * bytes);
    for (let p = 0; p < bytes; p += 4) {
      const expected = frame.data[p + 3] === 0 ? [0] : [...frame.data.subarray(p, p + 4)];
      const actual = frame.data[p + 3] === 0 ? [page[p + 3]] : [...page.subarray(p, p + 4)];
      assert.deepEqual(actual, expected, `page ${i}, pixel ${p / 4}`);
    }
  });
});
