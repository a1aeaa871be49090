import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import test, { after } from 'node:test'
import zlib from 'node:zlib'
import { fileURLToPath } from 'node:url'
import { BRIDGE_TAG, contentType, insertBridgeTag } from './embed-assets.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const tool = path.join(here, 'embed-assets.mjs')
const srcDir = path.join(here, '..', 'src')

const INDEX = '<!doctype html>\n<html lang="zh-CN">\n  <head>\n    <meta charset="UTF-8" />\n  </head>\n  <body><div id="app"></div></body>\n</html>\n'

const fixtureRoots = []
after(() => {
  for (const root of fixtureRoots) fs.rmSync(root, { recursive: true, force: true })
})

// A small page: text and binary files, a nested folder, bytes that need escaping.
function makeFixture() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'embed-assets-'))
  fixtureRoots.push(root)
  const dist = path.join(root, 'dist')
  const scripts = path.join(root, 'page_scripts')
  const files = {
    'index.html': Buffer.from(INDEX),
    'favicon.svg': Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"/>'),
    'assets/index-AbC123.js': Buffer.from('console.log("分身 \\" ?? \\\\ \\0");\n'.repeat(50)),
    'assets/logo-XyZ.png': Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 7919) % 256)),
    'assets/empty.css': Buffer.alloc(0),
  }
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dist, name)), { recursive: true })
    fs.writeFileSync(path.join(dist, name), bytes)
  }
  fs.mkdirSync(scripts)
  fs.writeFileSync(path.join(scripts, 'bridge.js'), 'window.__TESSARO__ = {};\n')
  return { root, dist, scripts, out: path.join(root, 'gen', 'page_assets.cpp'), files }
}

function run(...args) {
  return spawnSync(process.execPath, [tool, ...args], { encoding: 'utf8' })
}

function hasCompiler() {
  return spawnSync('g++', ['--version']).status === 0
}

// Compiles the generated source with a tiny dumper and reads every entry back.
function readBack(cppFile, workDir) {
  const dumper = path.join(workDir, 'dump.cpp')
  fs.writeFileSync(
    dumper,
    `#include "host/assets.h"
#include <cstdio>
int main() {
  for (const auto& a : tessaro::host::page_assets()) {
    std::printf("%.*s\\t%.*s\\t", int(a.path.size()), a.path.data(), int(a.content_type.size()), a.content_type.data());
    for (unsigned char b : a.brotli) std::printf("%02x", b);
    std::printf("\\n");
  }
}
`,
  )
  const exe = path.join(workDir, 'dump')
  execFileSync('g++', ['-std=c++20', '-Wall', '-Werror', '-I', srcDir, cppFile, dumper, '-o', exe])
  return execFileSync(exe, { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((line) => {
      const [key, type, hex] = line.split('\t')
      return { key, type, bytes: zlib.brotliDecompressSync(Buffer.from(hex, 'hex')) }
    })
}

test('round trip: every file comes back byte for byte, sorted by key, bridge first in head', { skip: !hasCompiler() && 'no g++' }, () => {
  const fx = makeFixture()
  const result = run(fx.dist, fx.scripts, fx.out)
  assert.equal(result.status, 0, result.stderr)

  const entries = readBack(fx.out, fx.root)
  assert.deepEqual(
    entries.map((e) => e.key),
    ['/__tessaro/bridge.js', '/assets/empty.css', '/assets/index-AbC123.js', '/assets/logo-XyZ.png', '/favicon.svg', '/index.html'],
  )
  const byKey = Object.fromEntries(entries.map((e) => [e.key, e]))
  for (const [name, bytes] of Object.entries(fx.files)) {
    if (name === 'index.html') continue
    assert.deepEqual(byKey['/' + name].bytes, bytes, name)
  }
  assert.deepEqual(byKey['/__tessaro/bridge.js'].bytes, fs.readFileSync(path.join(fx.scripts, 'bridge.js')))
  assert.equal(byKey['/index.html'].bytes.toString(), INDEX.replace('<head>', '<head>' + BRIDGE_TAG))
  assert.equal(byKey['/index.html'].type, 'text/html; charset=utf-8')
  assert.equal(byKey['/assets/logo-XyZ.png'].type, 'image/png')
})

test('output is deterministic and left untouched when nothing changed', () => {
  const fx = makeFixture()
  assert.equal(run(fx.dist, fx.scripts, fx.out).status, 0)
  const first = fs.readFileSync(fx.out, 'utf8')
  const past = new Date(2000, 0, 1)
  fs.utimesSync(fx.out, past, past)

  assert.equal(run(fx.dist, fx.scripts, fx.out).status, 0)
  assert.equal(fs.statSync(fx.out).mtimeMs, past.getTime())

  fs.appendFileSync(path.join(fx.dist, 'favicon.svg'), '\n')
  assert.equal(run(fx.dist, fx.scripts, fx.out).status, 0)
  assert.notEqual(fs.readFileSync(fx.out, 'utf8'), first)
})

test('fails loudly on a broken input', async (t) => {
  const cases = [
    ['index.html without <head>', (fx) => fs.writeFileSync(path.join(fx.dist, 'index.html'), '<html><body></body></html>'), /no <head>/],
    ['no index.html', (fx) => fs.rmSync(path.join(fx.dist, 'index.html')), /no index\.html/],
    ['no bridge script', (fx) => fs.rmSync(path.join(fx.scripts, 'bridge.js')), /bridge\.js/],
    ['no dist folder', (fx) => fs.rmSync(fx.dist, { recursive: true }), /build output not found/],
  ]
  for (const [name, breakIt, message] of cases) {
    await t.test(name, () => {
      const fx = makeFixture()
      breakIt(fx)
      const result = run(fx.dist, fx.scripts, fx.out)
      assert.notEqual(result.status, 0)
      assert.match(result.stderr, message)
      assert.equal(fs.existsSync(fx.out), false)
    })
  }
  assert.notEqual(run().status, 0)
})

test('bridge tag goes right after the head start tag, not into <header>', () => {
  assert.equal(
    insertBridgeTag('<html><HEAD lang="x"><title>t</title></HEAD><body><header></header></body></html>'),
    `<html><HEAD lang="x">${BRIDGE_TAG}<title>t</title></HEAD><body><header></header></body></html>`,
  )
  assert.throws(() => insertBridgeTag('<html><header></header></html>'), /no <head>/)
})

test('content types by extension', () => {
  for (const [file, type] of [
    ['/index.html', 'text/html; charset=utf-8'],
    ['/a/b.JS', 'text/javascript; charset=utf-8'],
    ['/x.css', 'text/css; charset=utf-8'],
    ['/icon.svg', 'image/svg+xml'],
    ['/f.ico', 'image/x-icon'],
    ['/font.woff2', 'font/woff2'],
    ['/data.json', 'application/json'],
    ['/blob.bin', 'application/octet-stream'],
    ['/noext', 'application/octet-stream'],
  ]) {
    assert.equal(contentType(file), type, file)
  }
})
