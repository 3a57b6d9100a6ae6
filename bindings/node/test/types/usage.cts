// The declarations as a CommonJS TypeScript host uses them.
import zoetra = require('zoetra');
import { Readable } from 'node:stream';

async function main(): Promise<void> {
  const animation: zoetra.Animation = await zoetra.open('a.png', {
    pixels: 'rgba', threads: 0, start: 100, maxPixels: 0, maxFrames: 10, maxBytes: 1 << 20,
    log: (line: string, kind: zoetra.LogKind) => console.log(kind, line),
  });
  const size: number = animation.width * animation.height * animation.channels;
  const delays: readonly number[] = animation.delays;
  for await (const frame of animation) {
    const { left, top, width, height }: zoetra.Region = frame.changed;
    console.log(frame.index, frame.start, frame.delay, frame.data.length === size, left, top, width, height);
  }
  await animation.seek(delays[0] ?? 0);
  const next: zoetra.Frame | null = await animation.read();
  await animation.close();
  const all: zoetra.AllFrames = await zoetra.decodeAll(Readable.from([Buffer.alloc(8)]));
  console.log(next?.index, all.pageHeight * all.frameCount, all.depth, all.premultiplied, zoetra.versions.library);
  for (const frame of zoetra.openSync(new Uint8Array(8))) console.log(frame.index);
  try {
    zoetra.decodeAllSync(new URL('file:///a.png'));
  } catch (error) {
    console.log((error as zoetra.ZoetraError).code, (error as zoetra.ZoetraError).frame);
  }
}
main();
