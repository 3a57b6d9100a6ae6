'use strict';
// The TypeScript declarations compile, strictly, as CommonJS and ES module
// hosts use them (types/usage.cts, types/usage.mts), and refuse a wrong use.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const tsc = require.resolve('typescript/bin/tsc');
const options = ['--noEmit', '--strict', '--module', 'nodenext', '--moduleResolution', 'nodenext', '--target', 'es2022',
  '--lib', 'es2022,esnext.disposable', '--types', 'node'];

function compile(...files) {
  return spawnSync(process.execPath, [tsc, ...options, ...files], { cwd: path.join(__dirname, '..'), encoding: 'utf8' });
}

test('the declarations compile as CommonJS and ES module hosts use them', () => {
  const result = compile(path.join(__dirname, 'types/usage.cts'), path.join(__dirname, 'types/usage.mts'));
  assert.equal(result.status, 0, result.stdout + result.stderr);
});

test('and refuse what is no option', () => {
  // Beside the package, as a host's file would be.
  const wrong = path.join(__dirname, 'types', 'wrong.mts');
  fs.writeFileSync(wrong, "import { open } from 'zoetra';\nawait open('a.png', { pixels: 'argb' });\n");
  try {
    const result = compile(wrong);
    assert.notEqual(result.status, 0);
    assert.match(result.stdout, /"argb"/);
  } finally {
    fs.rmSync(wrong);
  }
});
