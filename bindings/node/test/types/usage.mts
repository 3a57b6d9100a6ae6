// The declarations as an ES module TypeScript host uses them.
import zoetra, { decodeAll, open, type Animation, type Pixels } from 'zoetra';

const pixels: Pixels = 'rgba16';
const animation: Animation = await open('a.png', { pixels });
const all = await decodeAll(new ArrayBuffer(8));
console.log(animation.depth === 'ushort', all.delays.length, zoetra.versions.zoetra);
await animation[Symbol.asyncDispose]();
