'use strict';
// Zoetra for Node.js: animated PNG decoded off the event loop, frame by
// frame or all at once, every frame exactly as the file defines it.

const { fileURLToPath } = require('node:url');
const { constants: bufferConstants } = require('node:buffer');

const native = loadNative();

// The option's values, in the native side's order.
const layouts = ['rgba', 'bgra', 'rgba-premultiplied', 'bgra-premultiplied', 'rgba16'];
const logKinds = { 1: 'frame', 2: 'skipped', 3: 'libpng-warning', 4: 'libpng-error' };
// Frames a round trip to the pool brings at most: the native side also
// stops at 8 MiB of pixels, and for a stream before a frame whose bytes are
// not there yet.
const batchFrames = 64;

const asyncDispose = Symbol.asyncDispose ?? Symbol.for('nodejs.asyncDispose');
const dispose = Symbol.dispose ?? Symbol.for('nodejs.dispose');
const constructing = Symbol('zoetra.constructing');
// The module's own ways into an animation.
const openFrom = Symbol('zoetra.openFrom');
const openSyncFrom = Symbol('zoetra.openSyncFrom');
const readAll = Symbol('zoetra.readAll');
const readAllSync = Symbol('zoetra.readAllSync');

function loadNative() {
  try {
    return require('../build/Release/zoetra.node');
  } catch (error) {
    error.message =
      `zoetra: the native module did not load: ${error.message}. ` +
      'It is built at npm install against the installed libzoetra (libzoetra-dev, or a prefix ' +
      'named by PKG_CONFIG_PATH): if the install script did not run (npm install-scripts approve zoetra), ' +
      'or that library has moved or gone since, run `npm rebuild zoetra`.';
    throw error;
  }
}

function codedError(ErrorType, code, message) {
  const error = new ErrorType(message);
  error.code = code;
  return error;
}

function invalidType(name, expected, value) {
  const received = value === null ? 'null' : typeof value;
  return codedError(TypeError, 'ERR_INVALID_ARG_TYPE',
                    `The "${name}" argument must be ${expected}. Received ${received}`);
}

function integerOption(options, name, fallback, min, max) {
  const value = options[name];
  if (value === undefined) return fallback;
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw invalidType(`options.${name}`, 'an integer', value);
  }
  if (value < min || value > max) {
    throw codedError(RangeError, 'ERR_OUT_OF_RANGE',
                     `The value of "options.${name}" is out of range. It must be >= ${min} and <= ${max}. ` +
                     `Received ${value}`);
  }
  return value;
}

const int32Max = 2 ** 31 - 1;

// The native side's settings from the caller's options. Negative limits
// and thread counts go through: the library refuses them with codes of its
// own (ZOETRA_OPEN_BAD_MAX_PIXELS, ...).
function settingsFrom(options) {
  if (options === undefined) options = {};
  if (options === null || typeof options !== 'object') throw invalidType('options', 'an object', options);
  const pixels = options.pixels ?? 'rgba';
  const layout = layouts.indexOf(pixels);
  if (layout < 0) {
    throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE',
                     `The "options.pixels" argument must be one of ${layouts.map((l) => `'${l}'`).join(', ')}. ` +
                     `Received ${String(pixels)}`);
  }
  const settings = {
    layout,
    pixels,
    threads: integerOption(options, 'threads', 1, -int32Max - 1, int32Max),
    maxPixels: integerOption(options, 'maxPixels', native.defaults.maxPixels,
                             Number.MIN_SAFE_INTEGER, Number.MAX_SAFE_INTEGER),
    maxFrames: integerOption(options, 'maxFrames', native.defaults.maxFrames, -int32Max - 1, int32Max),
    maxBytes: integerOption(options, 'maxBytes', native.defaults.maxBytes,
                            Number.MIN_SAFE_INTEGER, Number.MAX_SAFE_INTEGER),
    startUs: undefined,
    trace: false,
    log: undefined,
  };
  if (options.start !== undefined) {
    settings.startUs = microseconds(options.start, 'options.start');
  }
  if (options.log !== undefined) {
    if (typeof options.log !== 'function') throw invalidType('options.log', 'a function', options.log);
    settings.log = options.log;
    settings.trace = true;
  }
  return settings;
}

// Milliseconds as the caller counts them to the library's microseconds:
// rounded, so that a frame's own `start` finds that frame.
function microseconds(ms, name) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) throw invalidType(name, 'a finite number', ms);
  return Math.round(ms * 1000);
}

function isReadableStream(input) {
  return input !== null && typeof input === 'object' && typeof input.on === 'function' &&
         typeof input.pause === 'function' && typeof input.resume === 'function';
}

function sourceFrom(input) {
  if (typeof input === 'string') return { path: input };
  if (input instanceof URL) return { path: fileURLToPath(input) };
  if (input instanceof Uint8Array) return { bytes: input };
  if (input instanceof ArrayBuffer) return { bytes: new Uint8Array(input) };
  if (ArrayBuffer.isView(input)) return { bytes: new Uint8Array(input.buffer, input.byteOffset, input.byteLength) };
  if (isReadableStream(input)) return { stream: input };
  throw invalidType('input', 'a path, a file URL, a Buffer or Uint8Array, or a readable stream', input);
}

function closedError() {
  return codedError(Error, 'ERR_ZOETRA_CLOSED', 'the animation is closed');
}

function busyError() {
  return codedError(Error, 'ERR_ZOETRA_BUSY', 'an asynchronous operation is running on this animation');
}

class Animation {
  #decoder;
  #settings;
  #stream = null;
  #detachStream = null;
  #streamError = null;
  #info = null;
  #delays = null;
  #queue = Promise.resolve();
  #pending = 0;
  #queued = 0;
  #buffered = [];
  #ended = false;
  #failure = null;
  #closing = null;

  constructor(token, settings, source) {
    if (token !== constructing) {
      throw new TypeError('an Animation comes from zoetra.open() or zoetra.openSync()');
    }
    this.#settings = settings;
    // The native side wakes service() from the decoding thread; a weak
    // reference, so that an animation nobody holds can still be collected.
    const self = new WeakRef(this);
    const needsService = settings.log !== undefined || source.stream !== undefined;
    this.#decoder = new native.Decoder(settings, needsService ? () => self.deref()?.#service() : undefined,
                                       source.stream !== undefined);
  }

  /** The canvas's width in pixels. */
  get width() { return this.#info.width; }
  /** The canvas's height in pixels. */
  get height() { return this.#info.height; }
  /** The frames the file declares. */
  get frameCount() { return this.#info.frameCount; }
  /** How many times the animation plays; 0 for ever. */
  get loopCount() { return this.#info.loopCount; }
  /** The sum of the delays, in milliseconds (a stream's: of the frames read so far). */
  get duration() { return this.#info.durationUs / 1000; }
  /** Each frame's delay in milliseconds (a stream's: of the frames read so far). */
  get delays() {
    this.#delays ??= Object.freeze(this.#info.delaysUs.map((us) => us / 1000));
    return this.#delays;
  }
  /** The layout the frames come in, as the `pixels` option named it. */
  get pixels() { return this.#settings.pixels; }
  /** Samples a pixel: 4 (R, G, B, A in the chosen order) in every layout. */
  get channels() { return 4; }
  /** The size of a sample as sharp names it: 'uchar' (8 bits) or 'ushort' (16 bits, the machine's order). */
  get depth() { return this.#settings.pixels === 'rgba16' ? 'ushort' : 'uchar'; }
  /** Whether colour is premultiplied by alpha. */
  get premultiplied() { return this.#settings.pixels.endsWith('-premultiplied'); }

  /** The next frame, or null after the last. */
  read() {
    // A frame decoded ahead comes at once when nothing else waits.
    if (this.#queued === 0 && this.#buffered.length > 0 && this.#closing === null) {
      return Promise.resolve(this.#buffered.shift());
    }
    return this.#enqueue(() => this.#readNext());
  }

  /** read(), on this thread. */
  readSync() {
    this.#checkSync();
    if (this.#buffered.length === 0 && !this.#ended && this.#failure === null) {
      this.#take(this.#synchronously(() => this.#decoder.readSync()));
    }
    return this.#nextBuffered();
  }

  /** Moves to the frame on screen at `ms` on the file's timeline: the next read delivers it. */
  async seek(ms) {
    const us = microseconds(ms, 'ms');
    return this.#enqueue(async () => {
      try {
        await this.#decoder.seek(us);
        this.#sought();
      } catch (error) {
        this.#seekFailed(error);
      }
    });
  }

  /** seek(), on this thread. */
  seekSync(ms) {
    const us = microseconds(ms, 'ms');
    this.#checkSync();
    try {
      this.#synchronously(() => this.#decoder.seekSync(us));
      this.#sought();
    } catch (error) {
      this.#seekFailed(error);
    }
  }

  /** Closes the file: what runs finishes first, and a stream stops being read. */
  close() {
    if (this.#closing === null) {
      this.#detach();
      // A stream's read waiting for bytes that may never come ends now.
      this.#decoder.cancel();
      this.#closing = this.#enqueue(() => this.#decoder.close(), true);
    }
    return this.#closing;
  }

  /** close(), on this thread. */
  closeSync() {
    if (this.#closing !== null) return;
    if (this.#queued > 0 || this.#pending > 0) throw busyError();
    this.#detach();
    this.#synchronously(() => this.#decoder.closeSync());
    this.#closing = Promise.resolve();
    this.#buffered = [];
  }

  [Symbol.asyncIterator]() {
    return {
      next: async () => {
        const frame = await this.read();
        return frame === null ? { value: undefined, done: true } : { value: frame, done: false };
      },
      [Symbol.asyncIterator]() { return this; },
    };
  }

  *[Symbol.iterator]() {
    for (let frame; (frame = this.readSync()) !== null;) yield frame;
  }

  [asyncDispose]() { return this.close(); }
  [dispose]() { this.closeSync(); }

  async [openFrom](source) {
    if (source.stream !== undefined) this.#attach(source.stream);
    try {
      this.#opened(await this.#run(() => this.#decoder.open(source.path ?? source.bytes)));
    } catch (error) {
      this.#refused();
      throw error;
    }
  }

  [openSyncFrom](source) {
    try {
      this.#opened(this.#synchronously(() => this.#decoder.openSync(source.path ?? source.bytes)));
    } catch (error) {
      this.#refused();
      throw error;
    }
  }

  // A refused file leaves nothing behind: no stream listeners, no thread.
  #refused() {
    this.#detach();
    this.#decoder.closeSync();
    this.#closing = Promise.resolve();
  }

  async [readAll]() {
    return this.#allFrames(await this.#enqueue(() => this.#decoder.readAll(bufferConstants.MAX_LENGTH)));
  }

  [readAllSync]() {
    this.#checkSync();
    return this.#allFrames(this.#synchronously(() => this.#decoder.readAllSync(bufferConstants.MAX_LENGTH)));
  }

  #opened(info) {
    this.#info = info;
  }

  #allFrames(all) {
    const delays = this.delays;
    return {
      width: this.width,
      height: this.height,
      pageHeight: this.height,
      frameCount: all.frameCount,
      loopCount: this.loopCount,
      delays: delays.slice(delays.length - all.frameCount),
      channels: this.channels,
      depth: this.depth,
      premultiplied: this.premultiplied,
      data: all.data,
    };
  }

  // Runs the operations one after another, in the order they were asked
  // for; each settles after the lines its decoding wrote were logged.
  #enqueue(operation, closing = false) {
    if (this.#closing !== null && !closing) return Promise.reject(closedError());
    this.#queued += 1;
    const run = this.#queue.then(() => this.#run(operation)).finally(() => { this.#queued -= 1; });
    this.#queue = run.catch(() => {});
    return run;
  }

  async #run(operation) {
    this.#pending += 1;
    try {
      return await operation();
    } catch (error) {
      throw this.#explained(error);
    } finally {
      this.#pending -= 1;
      this.#after();
    }
  }

  #synchronously(operation) {
    try {
      return operation();
    } finally {
      this.#after();
    }
  }

  // After each operation: its lines to the log, the timeline it learned.
  #after() {
    this.#service();
    if (this.#pending === 0 && this.#info !== null) this.#timeline(this.#decoder.takeTimeline());
  }

  async #readNext() {
    if (this.#buffered.length === 0 && !this.#ended && this.#failure === null) {
      const batch = await this.#decoder.read(batchFrames);
      if (this.#closing !== null) throw closedError();
      this.#take(batch);
    }
    return this.#nextBuffered();
  }

  #take(batch) {
    const { frames, numbers, shared } = batch;
    const count = numbers.length / 7;
    const bytes = shared !== undefined ? shared.length / count : 0;
    for (let i = 0, n = 0; i < count; i++, n += 7) {
      this.#buffered.push({
        data: shared !== undefined ? shared.subarray(i * bytes, (i + 1) * bytes) : frames[i],
        index: numbers[n],
        start: numbers[n + 1] / 1000,
        delay: (numbers[n + 2] - numbers[n + 1]) / 1000,
        changed: { left: numbers[n + 3], top: numbers[n + 4], width: numbers[n + 5], height: numbers[n + 6] },
      });
    }
    if (batch.end) this.#ended = true;
    if (batch.error !== undefined) this.#failure = this.#explained(batch.error);
  }

  // A damaged file's good frames come first, then, at every read until a
  // seek, the error of the frame that broke.
  #nextBuffered() {
    if (this.#buffered.length > 0) return this.#buffered.shift();
    if (this.#failure !== null) throw this.#failure;
    return null;
  }

  #sought() {
    this.#buffered = [];
    this.#ended = false;
    this.#failure = null;
  }

  // A seek the input cannot make leaves everything where it was; a seek
  // that met damage leaves the handle failed, its reads telling so.
  #seekFailed(error) {
    if (error.code !== 'ZOETRA_SEEK_TIME_NOT_SEEKABLE') {
      this.#buffered = [];
      this.#ended = false;
      this.#failure = null;
    }
    throw error;
  }

  #timeline(timeline) {
    if (timeline === undefined) return;
    this.#info.durationUs = timeline.durationUs;
    this.#info.delaysUs = timeline.delaysUs;
    this.#delays = null;
  }

  #checkSync() {
    if (this.#closing !== null) throw closedError();
    if (this.#queued > 0 || this.#pending > 0) throw busyError();
  }

  // The stream's failure behind the library's, as its cause.
  #explained(error) {
    if (this.#streamError !== null && error instanceof Error && error.cause === undefined &&
        typeof error.code === 'string' && error.code.startsWith('ZOETRA_')) {
      error.cause = this.#streamError;
    }
    return error;
  }

  // Feeds the stream's chunks to the decoding thread, pausing the stream
  // while a window of bytes waits there.
  #attach(stream) {
    const decoder = this.#decoder;
    const onData = (chunk) => {
      if (!(chunk instanceof Uint8Array)) {
        this.#streamError = invalidType('stream chunk', 'a Buffer or Uint8Array', chunk);
        decoder.fail();
        detach();
        return;
      }
      if (!decoder.push(chunk)) stream.pause();
    };
    const onEnd = () => decoder.end();
    const onError = (error) => {
      this.#streamError = error;
      decoder.fail();
    };
    // Destroyed before its end: nothing more comes.
    const onClose = () => {
      if (!stream.readableEnded) decoder.fail();
    };
    const detach = () => {
      stream.off('data', onData);
      stream.off('end', onEnd);
      stream.off('error', onError);
      stream.off('close', onClose);
      stream.pause();
    };
    this.#stream = stream;
    this.#detachStream = detach;
    stream.on('data', onData);
    stream.on('end', onEnd);
    stream.on('error', onError);
    stream.on('close', onClose);
    if (stream.readableEnded) decoder.end();
    else if (stream.destroyed) decoder.fail();
    stream.resume();
  }

  #detach() {
    if (this.#detachStream !== null) {
      this.#detachStream();
      this.#detachStream = null;
    }
  }

  // Called on the main thread when the native side has something: the
  // library's lines go to the log, a drained stream resumes, a stream's
  // finished operations settle.
  #service() {
    const { lines, resume } = this.#decoder.service();
    if (resume && this.#detachStream !== null) this.#stream.resume();
    const log = this.#settings.log;
    if (log === undefined) return;
    for (const [kind, text] of lines) {
      try {
        log(text, logKinds[kind]);
      } catch (error) {
        // As from an event listener: the log's own failure is the
        // process's, not the decoding's.
        process.nextTick(() => { throw error; });
      }
    }
  }
}

/** Opens an APNG from a path, a file URL, bytes or a readable stream. */
async function open(input, options) {
  const settings = settingsFrom(options);
  const source = sourceFrom(input);
  const animation = new Animation(constructing, settings, source);
  await animation[openFrom](source);
  return animation;
}

/** open(), on this thread: a path, a file URL or bytes. */
function openSync(input, options) {
  const settings = settingsFrom(options);
  const source = sourceFrom(input);
  if (source.stream !== undefined) {
    throw invalidType('input', 'a path, a file URL, a Buffer or Uint8Array (a stream opens with open())', input);
  }
  const animation = new Animation(constructing, settings, source);
  animation[openSyncFrom](source);
  return animation;
}

/**
 * Every frame, stacked one under the other in one buffer as sharp lays out
 * an animated image (`pageHeight` the canvas's height).
 */
async function decodeAll(input, options) {
  const animation = await open(input, options);
  try {
    return await animation[readAll]();
  } finally {
    await animation.close();
  }
}

/** decodeAll(), on this thread. */
function decodeAllSync(input, options) {
  const animation = openSync(input, options);
  try {
    return animation[readAllSync]();
  } finally {
    animation.closeSync();
  }
}

function versionText(number) {
  return `${Math.floor(number / 10000)}.${Math.floor(number / 100) % 100}.${number % 100}`;
}

module.exports = {
  open,
  openSync,
  decodeAll,
  decodeAllSync,
  Animation,
  versions: Object.freeze({
    zoetra: require('../package.json').version,
    library: versionText(native.libraryVersion),
  }),
};
