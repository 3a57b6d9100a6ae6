'use strict';
// An animation's life: operations asked for at once run in order; the
// synchronous twins refuse while an asynchronous one runs; nothing runs
// after close, which is once and what Symbol.asyncDispose does; the caller's
// bytes are copied at open; every kind of input names the same file.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { pathToFileURL } = require('node:url');

const zoetra = require('..');
const { assertPlaythrough, playAsync, reference, sample } = require('./support');

const ref = reference(sample);

test('reads asked for at once come in order, then the end', async () => {
  const animation = await zoetra.open(sample);
  const frames = await Promise.all(Array.from({ length: ref.frames.length + 2 }, () => animation.read()));
  assert.deepEqual(frames.map((f) => f?.index ?? null), [...ref.frames.map((f) => f.index), null, null]);
  // A seek asked for between reads comes between them.
  await animation.seek(0);
  const [first, , third] = await Promise.all([animation.read(), animation.seek(0), animation.read()]);
  assert.deepEqual([first.index, third.index], [0, 0]);
  await animation.close();
});

test('the synchronous twins refuse while an asynchronous operation runs', async () => {
  const animation = await zoetra.open(sample);
  const reading = animation.read();
  for (const twin of [() => animation.readSync(), () => animation.seekSync(0), () => animation.closeSync()]) {
    assert.throws(twin, { code: 'ERR_ZOETRA_BUSY' });
  }
  assert.equal((await reading).index, 0);
  assert.equal(animation.readSync().index, 1);
  await animation.close();
});

test('nothing runs after close; close is once', async () => {
  const animation = await zoetra.open(sample);
  const closing = animation.close();
  assert.equal(animation.close(), closing);
  await closing;
  await assert.rejects(animation.read(), { code: 'ERR_ZOETRA_CLOSED' });
  await assert.rejects(animation.seek(0), { code: 'ERR_ZOETRA_CLOSED' });
  assert.throws(() => animation.readSync(), { code: 'ERR_ZOETRA_CLOSED' });
  animation.closeSync();

  const disposed = await zoetra.open(sample);
  await disposed[Symbol.asyncDispose]();
  await assert.rejects(disposed.read(), { code: 'ERR_ZOETRA_CLOSED' });
  const synchronous = zoetra.openSync(sample);
  synchronous[Symbol.dispose]();
  assert.throws(() => synchronous.readSync(), { code: 'ERR_ZOETRA_CLOSED' });
});

test('an Animation comes only from open', () => {
  assert.throws(() => new zoetra.Animation(), TypeError);
});

test('the caller\'s bytes are copied at open', async () => {
  const bytes = fs.readFileSync(sample);
  const animation = await zoetra.open(bytes, { threads: 2 });
  bytes.fill(0);
  const { frames, error } = await playAsync(animation);
  assertPlaythrough(frames, error, ref);
  await animation.close();
});

test('a file URL, an ArrayBuffer and a view of part of one are the same file', async () => {
  const bytes = fs.readFileSync(sample);
  const padded = new Uint8Array(bytes.length + 16);
  padded.set(bytes, 8);
  for (const input of [pathToFileURL(sample), bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
                       new DataView(padded.buffer, 8, bytes.length)]) {
    const animation = await zoetra.open(input);
    const { frames, error } = await playAsync(animation);
    assertPlaythrough(frames, error, ref);
    await animation.close();
  }
});

test('versions names the package and the loaded library', () => {
  assert.equal(zoetra.versions.zoetra, require('../package.json').version);
  const header = fs.readFileSync(process.env.ZOETRA_TEST_HEADER, 'utf8');
  assert.equal(zoetra.versions.library, /#define ZOETRA_VERSION_STRING "([^"]+)"/.exec(header)[1]);
});
