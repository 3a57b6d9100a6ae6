'use strict';
// A readable stream is decoded as its bytes come: frames arrive before the
// stream ends, the stream is paused while a window of bytes waits, an
// endless stream is stopped by the library's byte limit, and a stream that
// fails, is destroyed or gives no bytes fails the decoding with its cause
// without ever hanging.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Readable } = require('node:stream');

const zoetra = require('..');
const { assertPlaythrough, assertRefused, bytesStream, chunk, playAsync, reference, sample } = require('./support');

const window = 1 << 20;
const sampleBytes = fs.readFileSync(sample);

// Where each chunk of a PNG file starts, by type.
function chunkOffsets(png, type) {
  const offsets = [];
  for (let at = 8; at + 8 <= png.length; at += 12 + png.readUInt32BE(at)) {
    if (png.toString('latin1', at + 4, at + 8) === type) offsets.push(at);
  }
  return offsets;
}

// A stream that counts what it gave: `bytes`, then `tail()` for ever.
function countingStream(bytes, tail, chunkSize = 65536) {
  const stream = new Readable({
    read() {
      if (stream.given < bytes.length) {
        this.push(bytes.subarray(stream.given, stream.given + chunkSize));
        stream.given = Math.min(bytes.length, stream.given + chunkSize);
      } else {
        const more = tail();
        stream.given += more.length;
        this.push(more);
      }
    },
  });
  stream.given = 0;
  return stream;
}

function withFile(bytes, use) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-stream-'));
  try {
    const file = path.join(dir, 'file.png');
    fs.writeFileSync(file, bytes);
    return use(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('frames come before the stream ends', async () => {
  const cut = chunkOffsets(sampleBytes, 'fcTL')[3];
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  const stream = new Readable({ read() {} });
  stream.push(sampleBytes.subarray(0, cut));
  released.then(() => {
    stream.push(sampleBytes.subarray(cut));
    stream.push(null);
  });
  const animation = await zoetra.open(stream);
  const first = await animation.read();
  assert.equal(first.index, 0);
  release();
  const rest = await playAsync(animation);
  assertPlaythrough([first, ...rest.frames], rest.error, reference(sample, { stream: true }));
  await animation.close();
});

test('the stream is paused while a window of bytes waits', async () => {
  const junk = Buffer.alloc(65536);
  const stream = countingStream(sampleBytes, () => junk);
  const animation = await zoetra.open(stream);
  const { frames, error } = await playAsync(animation);
  assertPlaythrough(frames, error, reference(sample, { stream: true }));
  // The library stops at the last frame; the stream ran ahead by at most
  // the window, the chunk that filled it and what the stream buffers itself.
  await new Promise((resolve) => setTimeout(resolve, 50));
  const given = stream.given;
  assert.ok(given <= sampleBytes.length + window + 4 * junk.length, `${given} bytes given`);
  await animation.close();
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(stream.given, given, 'nothing is read after close');
  assert.ok(!stream.destroyed, 'the stream stays its owner\'s');
});

test('an endless run of chunks stops at the byte limit, as from a file', async () => {
  const header = sampleBytes.subarray(0, chunkOffsets(sampleBytes, 'fcTL')[0]);
  const text = chunk('tEXt', Buffer.concat([Buffer.from('Comment\0', 'latin1'), Buffer.alloc(65536, 0x41)]));
  const maxBytes = 1 << 20;
  const ref = withFile(Buffer.concat([header, ...Array(32).fill(text)]),
                       (file) => reference(file, { stream: true, maxBytes }));
  assert.equal(ref.open < 0, true, 'the library refuses the file');
  const stream = countingStream(header, () => text);
  await assert.rejects(zoetra.open(stream, { maxBytes }), (error) => assertRefused(error, ref));
  assert.ok(stream.given <= header.length + maxBytes + window + 4 * text.length, `${stream.given} bytes given`);
});

test.describe('a stream that fails', () => {
  const failure = new Error('the upload broke off');
  const cut = chunkOffsets(sampleBytes, 'fcTL')[3];
  const beforeCut = withFile(sampleBytes.subarray(0, cut), (file) => reference(file, { stream: true }));

  test('before the first frame: the open fails, with the stream\'s error as its cause', async () => {
    const stream = bytesStream(sampleBytes.subarray(0, 40), { failure });
    await assert.rejects(zoetra.open(stream), (error) =>
      error.code === 'ZOETRA_OPEN_READ_FAILED' && error.cause === failure);
  });

  test('later: its good frames, then the error, with the cause', async () => {
    const animation = await zoetra.open(bytesStream(sampleBytes.subarray(0, cut), { failure, chunkSize: 300 }));
    const { frames, error } = await playAsync(animation);
    assertPlaythrough(frames, error, beforeCut);
    assert.equal(error.cause, failure);
    await animation.close();
  });

  test('destroyed before its end: the same, without a cause', async () => {
    const stream = bytesStream(sampleBytes.subarray(0, cut), { chunkSize: 300 });
    stream.on('end', () => {});
    const animation = await zoetra.open(stream);
    const first = await animation.read();
    stream.destroy();
    const rest = await playAsync(animation);
    assert.equal(rest.error.code, 'ZOETRA_READ_DECODE_ERROR');
    assert.ok(rest.frames.length + 1 <= beforeCut.frames.length);
    assert.equal(first.index, 0);
    await animation.close();
  });

  test('text instead of bytes', async () => {
    const stream = fs.createReadStream(sample);
    stream.setEncoding('latin1');
    await assert.rejects(zoetra.open(stream), (error) =>
      error.code === 'ZOETRA_OPEN_READ_FAILED' && error.cause instanceof TypeError);
  });
});

test.describe('a stream that stalls', () => {
  const stalled = () => {
    const stream = new Readable({ read() {} });
    stream.push(sampleBytes.subarray(0, chunkOffsets(sampleBytes, 'fcTL')[1] + 20));
    return stream;
  };

  test('closing ends the read that waits, and the close', async () => {
    const animation = await zoetra.open(stalled());
    assert.equal((await animation.read()).index, 0);
    const waiting = animation.read();
    await new Promise((resolve) => setTimeout(resolve, 20));
    await animation.close();
    await assert.rejects(waiting, { code: 'ERR_ZOETRA_CLOSED' });
  });

  test('destroying it ends the open that waits', async () => {
    const stream = new Readable({ read() {} });
    stream.push(sampleBytes.subarray(0, 20));
    const opening = zoetra.open(stream);
    await new Promise((resolve) => setTimeout(resolve, 20));
    stream.destroy();
    await assert.rejects(opening, { code: 'ZOETRA_OPEN_READ_FAILED' });
  });
});
