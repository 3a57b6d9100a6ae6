'use strict';
// What the tests compare with: the library itself, through a C host
// (reference_host.c) built against the same installed library, on files
// the project's fixture writer made. scripts/test-node.sh builds both and
// names them in the environment.

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Readable } = require('node:stream');

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run the package's tests with bash scripts/test-node.sh`);
  }
  return value;
}

const host = required('ZOETRA_TEST_HOST');
const fixtureDir = required('ZOETRA_TEST_FIXTURES');
const sample = required('ZOETRA_TEST_SAMPLE');
const header = required('ZOETRA_TEST_HEADER');
// The benchmark's corpus (bench/write_corpus.cpp): larger files, for the load tests.
const corpusDir = process.env.ZOETRA_TEST_CORPUS;

// Every fixture file by name, the built-in sample among them.
function fixtureFiles() {
  const files = fs.readdirSync(fixtureDir).filter((f) => f.endsWith('.png')).sort()
    .map((f) => path.join(fixtureDir, f));
  return [sample, ...files];
}

// The library's status codes by value, read from the installed header.
const statusNames = new Map();
for (const match of fs.readFileSync(header, 'utf8').matchAll(/^\s*(ZOETRA_[A-Z0-9_]+) = (-\d+)/gm)) {
  statusNames.set(Number(match[2]), match[1]);
}

// The library's value for each of the package's layouts: 'rgba-premultiplied'
// is ZOETRA_PIXELS_RGBA_PREMULTIPLIED.
const headerPixels = new Map();
for (const match of fs.readFileSync(header, 'utf8').matchAll(/^\s*ZOETRA_PIXELS_([A-Z0-9_]+) = (\d+)/gm)) {
  headerPixels.set(match[1], Number(match[2]));
}
const layouts = Object.fromEntries(['rgba', 'bgra', 'rgba-premultiplied', 'bgra-premultiplied', 'rgba16']
  .map((name) => [name, headerPixels.get(name.toUpperCase().replace('-', '_'))]));

// The library's own result for `file`: options as the package names them
// (pixels, 'rgba' unless told, as the package's; threads, maxPixels,
// maxFrames, maxBytes), seekUs to seek before reading, stream to read the
// file as a stream without seek.
function reference(file, options = {}) {
  const args = ['--pixels', String(layouts[options.pixels ?? 'rgba'])];
  if (options.stream) args.push('--stream', '1');
  if (options.threads !== undefined) args.push('--threads', String(options.threads));
  if (options.maxPixels !== undefined) args.push('--max-pixels', String(options.maxPixels));
  if (options.maxFrames !== undefined) args.push('--max-frames', String(options.maxFrames));
  if (options.maxBytes !== undefined) args.push('--max-bytes', String(options.maxBytes));
  if (options.seekUs !== undefined) args.push('--seek', String(options.seekUs));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-reference-'));
  try {
    const pixelsFile = path.join(dir, 'pixels');
    const output = execFileSync(host, [...args, file, pixelsFile], { encoding: 'utf8', maxBuffer: 1 << 28 });
    const [json, ...rest] = output.split('\n');
    const result = JSON.parse(json);
    result.trace = rest.filter((l) => l.startsWith('trace:')).map((l) => {
      const [, kind, ...text] = l.split(':');
      return [Number(kind), text.join(':')];
    });
    if (result.open === 1) {
      const pixels = fs.readFileSync(pixelsFile);
      const bytes = result.pitch * result.height;
      result.frames.forEach((frame, i) => { frame.data = pixels.subarray(i * bytes, (i + 1) * bytes); });
    }
    return result;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The error the package must give for a status of the library's.
function statusError(status, text) {
  return { code: statusNames.get(status), message: text };
}

// The file as a stream of small chunks, so that reads wait for bytes.
function chunkedStream(file, chunkSize = 997) {
  return fs.createReadStream(file, { highWaterMark: chunkSize });
}

// Bytes as a stream that gives them `chunkSize` at a time, then ends or
// fails with `failure`.
function bytesStream(bytes, { chunkSize = 4096, failure } = {}) {
  let offset = 0;
  return new Readable({
    read() {
      if (offset < bytes.length) {
        this.push(bytes.subarray(offset, offset + chunkSize));
        offset += chunkSize;
      } else if (failure) {
        this.destroy(failure);
      } else {
        this.push(null);
      }
    },
  });
}

// A PNG chunk: length, type, data and checksum, for files whose point is a
// malformed or outsized part.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  let crc = 0xffffffff;
  for (const byte of body) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 8 + data.length);
  return out;
}

// The three inputs a file can come as.
const inputs = {
  path: (file) => file,
  buffer: (file) => fs.readFileSync(file),
  stream: (file) => chunkedStream(file),
};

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

// A playthrough's frames and the error it ended with, as the library gave
// them; `broken`, the index of the frame that broke (the one after the
// last delivered unless told; null: not to be checked).
function assertPlaythrough(frames, error, ref, broken = ref.frames.length) {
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
    assert.deepEqual({ code: error.code, message: error.message }, statusError(ref.read, ref.readText));
    if (broken !== null) assert.equal(error.frame, broken, 'the frame that broke');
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

module.exports = {
  assertAll, assertBroken, assertOpened, assertPlaythrough, assertRefused, assertTimeline, bytesStream, chunk,
  chunkedStream, corpusDir, fixtureDir, fixtureFiles, inputs, layouts, ms, playAsync, playSync, reference, sample,
  statusError,
  statusNames,
};

