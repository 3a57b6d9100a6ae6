'use strict';
// The package as its users get it: `npm pack` makes a tarball of the
// package's own files; `npm install` of it into a fresh directory builds it
// against the installed library (PKG_CONFIG_PATH names it, as for any
// prefix), and a script there requires and imports it and decodes the
// sample as the library does. Without a library pkg-config finds, the
// install stops, naming libzoetra-dev and PKG_CONFIG_PATH.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { reference, sample } = require('./support');

const packageDir = path.join(__dirname, '..');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const install = ['install', '--no-audit', '--no-fund', '--prefer-offline'];

function freshProject(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-install-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'host', private: true }));
  return dir;
}

let tarball;
test.before(() => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-pack-'));
  const [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination', dir],
                                           { cwd: packageDir, encoding: 'utf8' }));
  tarball = { file: path.join(dir, packed.filename), files: packed.files.map((f) => f.path).sort(), dir };
});
test.after(() => fs.rmSync(tarball.dir, { recursive: true, force: true }));

test('the tarball holds the package and nothing of its development', () => {
  for (const file of ['package.json', 'README.md', 'LICENSE', 'CMakeLists.txt', 'src/addon.cc', 'src/decoder.cc',
                      'src/decoder.h', 'lib/index.js', 'lib/index.mjs', 'lib/index.d.ts', 'lib/index.d.mts']) {
    assert.ok(tarball.files.includes(file), `${file} is packed`);
  }
  assert.deepEqual(tarball.files.filter((f) => /^(test|build|node_modules|bench)\//.test(f)), []);
});

test('installed into a fresh directory, it decodes the sample as the library does', { timeout: 600000 }, (t) => {
  const dir = freshProject(t);
  execFileSync(npm, [...install, tarball.file], { cwd: dir, stdio: 'pipe' });
  const script = `
    const zoetra = require('zoetra');
    const all = zoetra.decodeAllSync(process.argv[1]);
    import('zoetra').then(async (esm) => {
      const animation = await esm.open(process.argv[1]);
      const frames = [];
      for await (const frame of animation) frames.push({ index: frame.index, start: frame.start, delay: frame.delay });
      await animation.close();
      console.log(JSON.stringify({ frames, data: all.data.toString('base64'), sameModule: esm.default === zoetra }));
    });`;
  const out = JSON.parse(execFileSync(process.execPath, ['-e', script, sample], { cwd: dir, encoding: 'utf8' }));
  const ref = reference(sample);
  assert.deepEqual(out.frames, ref.frames.map((f) => ({ index: f.index, start: f.startUs / 1000,
                                                        delay: (f.endUs - f.startUs) / 1000 })));
  assert.ok(Buffer.from(out.data, 'base64').equals(Buffer.concat(ref.frames.map((f) => f.data))));
  assert.equal(out.sameModule, true, 'require and import give the same module');
});

test('without a library pkg-config finds, the install stops and says what to do', { timeout: 600000 }, (t) => {
  const dir = freshProject(t);
  const nowhere = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetra-no-pc-'));
  t.after(() => fs.rmSync(nowhere, { recursive: true, force: true }));
  const result = spawnSync(npm, [...install, '--foreground-scripts', tarball.file], {
    cwd: dir, encoding: 'utf8', env: { ...process.env, PKG_CONFIG_PATH: '', PKG_CONFIG_LIBDIR: nowhere },
  });
  assert.notEqual(result.status, 0);
  const said = result.stdout + result.stderr;
  assert.match(said, /libzoetra-dev/);
  assert.match(said, /PKG_CONFIG_PATH/);
});
