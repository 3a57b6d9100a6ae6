/// <reference types="node" />
import type { Readable } from 'node:stream';

/**
 * The layout every frame is delivered in, whatever the file's own:
 * 'rgba' (the default), 'bgra', their '-premultiplied' forms (colour
 * multiplied by alpha) and 'rgba16' (16-bit samples in the machine's byte
 * order).
 */
export type Pixels = 'rgba' | 'bgra' | 'rgba-premultiplied' | 'bgra-premultiplied' | 'rgba16';

/** What a line of the library's log tells. */
export type LogKind = 'frame' | 'skipped' | 'libpng-warning' | 'libpng-error';

export interface OpenOptions {
  /** The frames' layout; 'rgba' by default. */
  pixels?: Pixels;
  /** Threads decoding: 1 (the default) the pool's thread alone, N > 1 adds N - 1 decoding ahead, 0 lets the library choose. */
  threads?: number;
  /** Where to start on the file's timeline, in milliseconds: the first frame read is the one on screen then. */
  start?: number;
  /** The largest canvas, width x height; 0 for no limit. 67,108,864 by default. */
  maxPixels?: number;
  /** The most frames the file may declare; 0 for no limit. 100,000 by default. */
  maxFrames?: number;
  /** The most memory the decoding may hold, and decodeAll's frames together; 0 for no limit. 1 GiB by default. */
  maxBytes?: number;
  /** Receives each line the library writes, in order, on the main thread. */
  log?: (line: string, kind: LogKind) => void;
}

/** A path, a file URL, the file's bytes, or a readable stream of them. */
export type Input = string | URL | Uint8Array | ArrayBuffer | ArrayBufferView | Readable | NodeJS.ReadableStream;

/** A rectangle of the canvas, in pixels. */
export interface Region {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Frame {
  /** The whole picture after this frame: height rows of width pixels. */
  data: Buffer;
  /** The frame's index, from 0. */
  index: number;
  /** When the frame comes on screen, in milliseconds from the start. */
  start: number;
  /** How long it stays, in milliseconds (fractions kept). */
  delay: number;
  /** Outside of it, the picture equals the one before (the whole canvas for the first after an open or a seek). */
  changed: Region;
}

/** The fields sharp's raw input takes, for the frames' data. */
export interface RawLayout {
  width: number;
  height: number;
  channels: 4;
  depth: 'uchar' | 'ushort';
  premultiplied: boolean;
}

export interface AllFrames extends RawLayout {
  /** One picture's height: `data` holds frameCount of them, one under the other. */
  pageHeight: number;
  frameCount: number;
  /** How many times the animation plays; 0 for ever. */
  loopCount: number;
  /** Each frame's delay in milliseconds. */
  delays: number[];
  data: Buffer;
}

/** An error of the library's: `code` names its status, `message` is its text. */
export interface ZoetraError extends Error {
  code: string;
  /** The frame that broke, for a damaged file. */
  frame?: number;
}

export class Animation implements AsyncIterable<Frame>, Iterable<Frame> {
  private constructor();
  readonly width: number;
  readonly height: number;
  /** The frames the file declares. */
  readonly frameCount: number;
  /** How many times the animation plays; 0 for ever. */
  readonly loopCount: number;
  /** The sum of the delays in milliseconds (a stream's: of the frames read so far). */
  readonly duration: number;
  /** Each frame's delay in milliseconds (a stream's: of the frames read so far). */
  readonly delays: readonly number[];
  readonly pixels: Pixels;
  readonly channels: 4;
  readonly depth: 'uchar' | 'ushort';
  readonly premultiplied: boolean;

  /** The next frame, or null after the last. */
  read(): Promise<Frame | null>;
  readSync(): Frame | null;
  /** Moves to the frame on screen at `ms`: the next read delivers it. A stream moves only forwards. */
  seek(ms: number): Promise<void>;
  seekSync(ms: number): void;
  close(): Promise<void>;
  closeSync(): void;
  [Symbol.asyncIterator](): AsyncIterator<Frame>;
  [Symbol.iterator](): Iterator<Frame>;
  [Symbol.asyncDispose](): Promise<void>;
  [Symbol.dispose](): void;
}

export function open(input: Input, options?: OpenOptions): Promise<Animation>;
export function openSync(input: string | URL | Uint8Array | ArrayBuffer | ArrayBufferView, options?: OpenOptions): Animation;
export function decodeAll(input: Input, options?: OpenOptions): Promise<AllFrames>;
export function decodeAllSync(input: string | URL | Uint8Array | ArrayBuffer | ArrayBufferView, options?: OpenOptions): AllFrames;

export const versions: {
  /** This package's. */
  readonly zoetra: string;
  /** The loaded library's. */
  readonly library: string;
};
