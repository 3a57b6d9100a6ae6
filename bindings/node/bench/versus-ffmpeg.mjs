// Decoding every frame from Node: the package on one thread, against
// ffmpeg spawned from Node and read back (how Node code decodes APNG
// today), and against decode_all.c doing in C what the package does (its
// own overhead). decodeAll is set against ffmpeg's output collected into
// one Buffer, the frames one by one against ffmpeg's output read as it
// comes. No limits: the largest file's frames together pass 1 GiB.
// Alternating rounds; medians.
//
// Usage: node versus-ffmpeg.mjs DECODE-ALL-PROGRAM ROUNDS FILE...
import { spawn, execFileSync } from 'node:child_process';
import { basename } from 'node:path';
import zoetra from 'zoetra';

const [program, roundsText, ...files] = process.argv.slice(2);
const rounds = Number(roundsText);

const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const unlimited = { maxPixels: 0, maxFrames: 0, maxBytes: 0 };

// ffmpeg's frames of R,G,B,A on its standard output, read to the end, and
// collected into one Buffer or dropped as they come.
function ffmpeg(file, collect) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'],
                        { stdio: ['ignore', 'pipe', 'inherit'] });
    const chunks = [];
    let bytes = 0;
    child.stdout.on('data', (chunk) => {
      bytes += chunk.length;
      if (collect) chunks.push(chunk);
    });
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) {
        reject(new Error(`ffmpeg: ${code}`));
        return;
      }
      if (collect) Buffer.concat(chunks, bytes);
      resolve({ ms: ms(start), bytes });
    });
  });
}

async function decodeAll(file) {
  const start = process.hrtime.bigint();
  const all = await zoetra.decodeAll(file, unlimited);
  return { ms: ms(start), frames: all.frameCount };
}

async function frameByFrame(file) {
  const start = process.hrtime.bigint();
  const animation = await zoetra.open(file, unlimited);
  let frames = 0;
  for await (const frame of animation) frames += frame.data.length > 0 ? 1 : 0;
  await animation.close();
  return { ms: ms(start), frames };
}

function inC(file, each) {
  const args = each ? ['--each', file] : [file];
  const [frames, took] = execFileSync(program, args, { encoding: 'utf8' }).trim().split(' ').map(Number);
  return { ms: took, frames };
}

console.log(`node ${process.version}, zoetra ${zoetra.versions.library} (one thread), ` +
            `${execFileSync('ffmpeg', ['-version'], { encoding: 'utf8' }).split('\n')[0].split(' ').slice(0, 3).join(' ')}, ` +
            `medians of ${rounds} rounds, milliseconds`);
const header = ['file', 'frames', 'ffm all', 'ffm each', 'decodeAll', 'one by one', 'C all', 'C each',
                'all/ffm', 'each/ffm', 'all/C', 'each/C'];
const pad = (values) => values.map((v, i) => (i === 0 ? v.padEnd(28) : v.padStart(11))).join('');
console.log(pad(header));
for (const file of files) {
  const times = { ffmpegAll: [], ffmpegEach: [], all: [], each: [], cAll: [], cEach: [] };
  let frames = 0;
  let ffmpegFrames = 0;
  const { width, height } = await zoetra.open(file, unlimited).then(async (a) => { await a.close(); return a; });
  for (let r = 0; r < rounds; r++) {
    times.ffmpegAll.push((await ffmpeg(file, true)).ms);
    const f = await ffmpeg(file, false);
    times.ffmpegEach.push(f.ms);
    ffmpegFrames = f.bytes / (width * height * 4);
    const a = await decodeAll(file);
    times.all.push(a.ms);
    frames = a.frames;
    times.each.push((await frameByFrame(file)).ms);
    times.cAll.push(inC(file, false).ms);
    times.cEach.push(inC(file, true).ms);
  }
  const m = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
  console.log(pad([basename(file), frames === ffmpegFrames ? `${frames}` : `${frames} (ffm ${ffmpegFrames})`,
                   ...[m.ffmpegAll, m.ffmpegEach, m.all, m.each, m.cAll, m.cEach].map((v) => v.toFixed(1)),
                   ...[m.all / m.ffmpegAll, m.each / m.ffmpegEach, m.all / m.cAll, m.each / m.cEach].map((v) => v.toFixed(2))]));
}
console.log('targets: all/ffm and each/ffm <= 0.50 on every file; all/C and each/C <= 1.10');
