// The updater end to end: the test build of the program (its update key comes from the test),
// a loopback update server, packages signed with a throw-away minisign key, all driven through
// window.__TESSARO__ as the page drives it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { copyFile, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, repoDir, startTessaro } from '../harness.mjs';

const testBuild = process.env.TESSARO_TESTKEY_EXE ?? path.join(repoDir, 'build/windows/tests/tessaro_testkey.exe');

let work; // scratch folder: the key pair, the packages
let pubkey; // Base64 of the public key file, as the configuration holds it
let original; // the program's bytes

before(async () => {
  work = await mkdtemp(path.join(os.tmpdir(), 'tessaro-update-'));
  execFileSync('minisign', ['-G', '-W', '-p', path.join(work, 'key.pub'), '-s', path.join(work, 'key.sec')], { stdio: 'ignore' });
  pubkey = (await readFile(path.join(work, 'key.pub'))).toString('base64');
  original = await readFile(testBuild);
});
after(() => rm(work, { recursive: true, force: true }));

/** A package (the program with a marker appended, as a new build differs) and its manifest;
 * `comment` replaces the trusted comment the release script writes. */
async function makeRelease(name, { version = '0.4.17', notes = '修复了两个问题\n更快了', url, comment }) {
  const packagePath = path.join(work, `${name}.exe`);
  const bytes = Buffer.concat([original, Buffer.from(`\0tessaro-e2e-update ${name} ${randomBytes(8).toString('hex')}`)]);
  await writeFile(packagePath, bytes);
  const notesFile = path.join(work, `${name}.notes`);
  await writeFile(notesFile, notes);
  const manifestPath = path.join(work, `${name}.json`);
  execFileSync(
    'bash',
    [path.join(repoDir, 'scripts/sign-release.sh'), '--key', path.join(work, 'key.sec'), '--version', version, '--url', url,
      '--notes-file', notesFile, '--manifest', manifestPath, packagePath],
    { stdio: 'ignore' },
  );
  let manifest = await readFile(manifestPath, 'utf8');
  if (comment) {
    const minisig = `${packagePath}.minisig`;
    execFileSync('minisign', ['-S', '-s', path.join(work, 'key.sec'), '-m', packagePath, '-x', minisig, '-t', comment], {
      stdio: 'ignore',
    });
    manifest = JSON.stringify({ ...JSON.parse(manifest), signature: await readFile(minisig, 'utf8') });
  }
  return { bytes, manifest };
}

/** Serves /updates/latest.json and /pkg/tessaro.exe; `release` is set by each test. */
async function startUpdateServer() {
  const server = { release: null, chunked: false, silent: false, hits: [] };
  server.http = http.createServer((req, res) => {
    server.hits.push(req.url);
    if (server.silent) return; // accepts, never answers
    // The page's own silent check at start-up may come before a test has set its release.
    if (!server.release) {
      res.writeHead(404).end();
    } else if (req.url === '/updates/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(server.release.manifest);
    } else if (req.url === '/pkg/tessaro.exe') {
      const body = server.release.bytes;
      if (server.chunked) {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        for (let at = 0; at < body.length; at += 100_000) res.write(body.subarray(at, at + 100_000));
        res.end();
      } else {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
        res.end(body);
      }
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.http.listen(0, '127.0.0.1', resolve));
  server.base = `http://127.0.0.1:${server.http.address().port}`;
  server.packageUrl = `${server.base}/pkg/tessaro.exe`;
  server.close = () => {
    server.http.closeAllConnections();
    return new Promise((resolve) => server.http.close(resolve));
  };
  return server;
}

/** A copy of the test build in a folder of its own, started against the server. */
async function startCopy(server, { leftBeside = [] } = {}) {
  const dir = await mkdtemp(path.join(work, 'app-'));
  const exe = path.join(dir, 'tessaro.exe');
  await copyFile(testBuild, exe);
  for (const name of leftBeside) await writeFile(path.join(dir, name), 'left by an earlier install');
  const app = await startTessaro({ exe, env: { TESSARO_UPDATE_BASE: server.base, TESSARO_TEST_UPDATE_PUBKEY: pubkey } });
  return { app, dir, exe };
}

// Checks, then downloads and installs as the page does, collecting the events and the percent.
function checkAndInstall(page) {
  return page.evaluate(async () => {
    const update = await window.__TESSARO__.updater.check();
    if (!update) return { update: null };
    const events = [];
    let total = 0;
    let received = 0;
    let percent = 0;
    const percents = [];
    try {
      await update.downloadAndInstall((event) => {
        events.push(event);
        if (event.event === 'Started') total = event.data.contentLength ?? 0;
        if (event.event === 'Progress') {
          received += event.data.chunkLength;
          percent = total > 0 ? Math.round((received / total) * 100) : -1;
        }
        if (event.event === 'Finished') percent = 100;
        percents.push(percent);
      });
      return { update: { ...update }, events, received, percents, ok: true };
    } catch (error) {
      return { update: { ...update }, events, received, percents, ok: false, error: String(error) };
    }
  });
}

function waitForSecondUrl(app, timeoutMs = 120_000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const timer = setInterval(() => {
      const urls = [...app.output.stdout.matchAll(/^TESSARO_URL=(\S+)\r?$/gm)].map((m) => m[1]);
      if (urls.length >= 2) {
        clearInterval(timer);
        resolve(urls[1]);
      } else if (Date.now() - started > timeoutMs) {
        clearInterval(timer);
        reject(new Error(`no second TESSARO_URL line; stdout:\n${app.output.stdout}\nstderr:\n${app.output.stderr}`));
      }
    }, 200);
  });
}

// The lock every install and start-up sweep of the program's folder takes; it stays beside the program.
const installLock = 'tessaro.exe.update.lock';

/**
 * The folder's names, sorted, once they are `expected`, or as they are after 90 s: the bound is only
 * for a sweep that never comes, since a loaded machine may take long to start the program.
 */
async function waitForNames(dir, expected = ['tessaro.exe', installLock]) {
  const sorted = async () => (await readdir(dir)).sort();
  for (const end = Date.now() + 90_000; Date.now() < end; ) {
    const names = await sorted();
    if (JSON.stringify(names) === JSON.stringify(expected)) return names;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return sorted();
}

/** The signature text with its line `index` (0 to 3) changed by `change`. */
function withSignatureLine(manifest, index, change) {
  const parsed = JSON.parse(manifest);
  const lines = parsed.signature.split('\n');
  lines[index] = change(lines[index]);
  parsed.signature = lines.join('\n');
  return JSON.stringify(parsed);
}

describe('the updater against a loopback update server', () => {
  let server;
  before(async () => {
    server = await startUpdateServer();
  });
  after(() => server?.close());

  test('no newer version: check answers null', async () => {
    const { app } = await startCopy(server);
    try {
      for (const version of ['0.4.16', '0.4.15', '0.4.16-rc.1']) {
        server.release = await makeRelease('same', { version, url: server.packageUrl });
        assert.deepEqual(await checkAndInstall(app.page), { update: null }, version);
      }
      assert.ok(server.hits.includes('/updates/latest.json'));
    } finally {
      await app.stop();
    }
  });

  test('an update with a content length installs with progress to 100 % and restarts into the new program', async () => {
    server.chunked = false;
    server.release = await makeRelease('sized', { url: server.packageUrl });
    const { app, dir, exe } = await startCopy(server);
    try {
      const result = await checkAndInstall(app.page);
      assert.equal(result.ok, true, result.error);
      assert.equal(result.update.version, '0.4.17');
      assert.equal(result.update.currentVersion, '0.4.16');
      assert.equal(result.update.body, '修复了两个问题\n更快了');
      assert.deepEqual(result.events[0], { event: 'Started', data: { contentLength: server.release.bytes.length } });
      assert.deepEqual(result.events.at(-1), { event: 'Finished' });
      assert.ok(result.events.length > 3);
      assert.equal(result.received, server.release.bytes.length);
      assert.equal(result.percents.at(-2), 100); // the last progress event
      assert.equal(result.percents.at(-1), 100);
      assert.ok(result.percents.every((p, i) => i === 0 || p >= result.percents[i - 1]));
      // The new program is in place; the running one was set aside.
      assert.ok((await readFile(exe)).equals(server.release.bytes));
      assert.deepEqual((await readdir(dir)).sort(), ['tessaro.exe', 'tessaro.exe.old', installLock]);

      app.page.evaluate(() => window.__TESSARO__.process.relaunch()).catch(() => {});
      const newUrl = await waitForSecondUrl(app);
      assert.notEqual(newUrl, app.url);
      // The new process removes what the install set aside.
      assert.deepEqual(await waitForNames(dir), ['tessaro.exe', installLock]);
    } finally {
      await app.stop();
    }
  });

  test('an update without a content length reports an unknown size and installs', async () => {
    server.chunked = true;
    server.release = await makeRelease('chunked', { url: server.packageUrl, notes: '' });
    const { app, exe } = await startCopy(server);
    try {
      const result = await checkAndInstall(app.page);
      assert.equal(result.ok, true, result.error);
      assert.equal(result.update.body, '');
      assert.deepEqual(result.events[0], { event: 'Started', data: { contentLength: null } });
      assert.ok(result.percents.slice(1, -1).every((p) => p === -1));
      assert.equal(result.percents.at(-1), 100);
      assert.ok((await readFile(exe)).equals(server.release.bytes));
    } finally {
      server.chunked = false;
      await app.stop();
    }
  });

  test('a tampered package is refused with the signature text; the old program stays and runs on', async () => {
    server.release = await makeRelease('tampered', { url: server.packageUrl });
    server.release.bytes = Buffer.from(server.release.bytes);
    server.release.bytes[server.release.bytes.length >> 1] ^= 0x01;
    const { app, dir, exe } = await startCopy(server);
    try {
      const result = await checkAndInstall(app.page);
      assert.equal(result.ok, false);
      assert.match(result.error, /signature/);
      assert.deepEqual(result.events.at(-1), { event: 'Finished' });
      assert.ok((await readFile(exe)).equals(original));
      assert.deepEqual((await readdir(dir)).sort(), ['tessaro.exe', installLock]);
      assert.equal((await invoke(app.page, 'list_colors', {})).ok, true);
      // The page keeps the update and may try again.
      const again = await checkAndInstall(app.page);
      assert.match(again.error, /signature/);
    } finally {
      await app.stop();
    }
  });

  // Genuine signatures by the trusted key, replayed in forms the check must refuse: each ends with
  // the signature text, the program file untouched, nothing beside it, and the program answering.
  test('replayed genuine releases are refused: relabelled, an older release as newer, a padded comment, another file', async () => {
    const genuine = await makeRelease('genuine', { url: server.packageUrl });
    const older = await makeRelease('older', { version: '0.4.10', url: server.packageUrl });
    const setup = await makeRelease('setup', {
      url: server.packageUrl,
      comment: 'tessaro 0.4.17 timestamp:1 file:tessaro-setup.zip',
    });
    const attacks = [
      {
        // "ED" relabelled "Ed" (legacy): the package's hash would verify as a 64-byte package.
        name: 'relabelled as a legacy signature',
        bytes: createHash('blake2b512').update(genuine.bytes).digest(),
        manifest: withSignatureLine(genuine.manifest, 1, (line) => {
          assert.equal(line.slice(0, 2), 'RU');
          return `RW${line.slice(2)}`;
        }),
      },
      {
        name: 'release 0.4.10 offered as 0.4.99',
        bytes: older.bytes,
        manifest: JSON.stringify({ ...JSON.parse(older.manifest), version: '0.4.99' }),
      },
      {
        name: 'a 65,500-byte trusted comment',
        bytes: genuine.bytes,
        manifest: withSignatureLine(genuine.manifest, 2, () => `trusted comment: tessaro 0.4.17 ${'x'.repeat(65500 - 15)}`),
      },
      { name: 'a release file signed as tessaro-setup.zip', ...setup },
    ];
    // A package whose install was cut short by a kill is removed at the next start; the user's own
    // files beside the program stay, whatever their names.
    server.release = null;
    const users = ['tessaro.exe.old.notes.txt', 'tessaro.exe.older-build-I-kept.exe'];
    const { app, dir, exe } = await startCopy(server, { leftBeside: ['tessaro.exe.new', ...users] });
    const left = ['tessaro.exe', installLock, ...users].sort();
    try {
      assert.deepEqual(await waitForNames(dir, left), left);
      for (const attack of attacks) {
        server.release = attack;
        const result = await checkAndInstall(app.page);
        assert.ok(result.update, attack.name);
        assert.equal(result.ok, false, attack.name);
        assert.match(result.error, /signature/, attack.name);
        assert.ok((await readFile(exe)).equals(original), attack.name);
        assert.deepEqual((await readdir(dir)).sort(), left, attack.name);
        assert.equal((await invoke(app.page, 'list_colors', {})).ok, true, attack.name);
      }
    } finally {
      await app.stop();
    }
  });

  test('a server that does not answer gives the network text', async () => {
    server.release = await makeRelease('silent', { url: server.packageUrl });
    const { app } = await startCopy(server);
    try {
      server.silent = true;
      const failure = await app.page.evaluate(() => window.__TESSARO__.updater.check().then(() => 'resolved', String));
      assert.match(failure, /sending request|connect|timed? ?out/i);
    } finally {
      server.silent = false;
      await app.stop();
    }
  });
});
