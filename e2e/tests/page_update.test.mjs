// Updates from the page against loopback update servers: the me page's check (up to date, an
// update whose package does not verify, no server at all), and a real install from the dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFile, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { repoDir, startTessaro, waitFor } from '../harness.mjs';
import { listLoaded, openTessaro, recordToasts, screenshot } from '../pageFlows.mjs';

// A well-formed signature by a key nobody trusts.
const signature = [
  'untrusted comment: signature from a key nobody trusts',
  'RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=',
  'trusted comment: timestamp:1765699200\tfile:tessaro.exe',
  'zFN8bwmWr/lRRoAjUuiOWUjsb1B3jzbCZ0vtIk/xJmo/LHB3Mw2hdf6f6s3rN5Y4VvhV0ABXyuZcMHa6OcmoDg==',
].join('\n');

/**
 * Waits until the page has shown a toast since the record began, and gives every text seen so far.
 * A toast leaves after a few seconds by the page's own clock, which no load slows, while a look at
 * the screen takes longer the more loaded the machine is: the record keeps what a look could miss.
 */
function toastsOnceShown(toasts, ms) {
  return waitFor(async () => {
    const seen = await toasts();
    return seen.length > 0 && seen;
  }, 'a toast', ms);
}

describe('checking from the me page', () => {
  let server;
  let manifest;
  let app;

  before(async () => {
    server = http.createServer((request, response) => {
      if (request.url === '/updates/latest.json') {
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(JSON.stringify(manifest));
      } else if (request.url === '/tessaro-0.4.17.exe') {
        response.writeHead(200, { 'content-type': 'application/octet-stream' });
        response.end(Buffer.alloc(64 * 1024, 7));
      } else {
        response.writeHead(404);
        response.end();
      }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${server.address().port}`;
    manifest = { version: '0.4.16', notes: '', url: `${base}/tessaro-0.4.17.exe`, signature };
    app = await openTessaro({ instances: [], env: { TESSARO_UPDATE_BASE: base } });
    await listLoaded(app.page);
    await app.page.locator('.sidebar').getByRole('button', { name: '我的' }).click();
  });
  // The tests share one page: one that fails with the update dialog open must not leave the next
  // one a page inert behind it. The dialog is closed as a user would, once a check on its way
  // (which may yet open it) and an install under way (which keeps it) have ended.
  afterEach(async () => {
    if (!app) return;
    const { page } = app;
    await page.getByRole('button', { name: /^检查更新/ }).waitFor();
    const dialog = page.getByRole('dialog', { name: /^发现新版本/ });
    if ((await dialog.count()) === 0) return;
    await dialog.getByRole('button', { name: '以后再说' }).click();
    await dialog.waitFor({ state: 'detached' });
  });
  after(async () => {
    await app?.stop();
    if (server) await new Promise((resolve) => server.close(resolve));
  });

  const checkButton = () => app.page.getByRole('button', { name: /检查更新/ });

  test('the same version: 已经是最新版', async () => {
    const toasts = await recordToasts(app.page);
    await checkButton().click();
    assert.deepEqual(await toastsOnceShown(toasts), ['已经是最新版 0.4.16']);
    assert.equal(await checkButton().isEnabled(), true);
  });

  test('an update whose package does not verify is refused, and the dialog stays for another try', async () => {
    const { page } = app;
    manifest = { ...manifest, version: '0.4.17', notes: '修复了打开分身偶尔失败的问题' };
    await checkButton().click();
    const dialog = page.getByRole('dialog', { name: '发现新版本 0.4.17' });
    await dialog.waitFor();
    await dialog.getByText('当前版本 0.4.16，更新后会自动重启。').waitFor();
    await dialog.getByText('修复了打开分身偶尔失败的问题').waitFor();
    const toasts = await recordToasts(page);
    await dialog.getByRole('button', { name: '立即更新' }).click();
    assert.deepEqual(await toastsOnceShown(toasts), ['更新包校验没通过，已经中止，请稍后再试']);
    await dialog.getByRole('button', { name: '立即更新' }).waitFor();
    await screenshot(page, 'update-refused');
    await dialog.getByRole('button', { name: '以后再说' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  test('no update server: the network text, and the button is usable again', async () => {
    const { page } = app;
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    server = null;
    const toasts = await recordToasts(page);
    await checkButton().click();
    assert.deepEqual(await toastsOnceShown(toasts), ['连不上更新服务器，请检查网络后重试']);
    await page.getByRole('button', { name: /^检查更新/ }).waitFor();
    assert.equal(await checkButton().isEnabled(), true);
  });
});

// A real install from the dialog: the test build takes its update key from the test, the
// package comes without a length, its first piece at once and the rest only when the test has
// seen the unknown-size state, and the program restarts into the new one.
describe('installing from the update dialog', () => {
  const testBuild = path.join(repoDir, 'build/windows/tests/tessaro_testkey.exe');
  let work;
  let release;
  let slow;
  let copy;
  let releaseRest;
  let released = false;
  const restReleased = new Promise(
    (resolve) =>
      (releaseRest = () => {
        released = true;
        resolve();
      }),
  );

  before(async () => {
    work = await mkdtemp(path.join(os.tmpdir(), 'tessaro-page-update-'));
    execFileSync('minisign', ['-G', '-W', '-p', path.join(work, 'key.pub'), '-s', path.join(work, 'key.sec')], { stdio: 'ignore' });
    const pubkey = (await readFile(path.join(work, 'key.pub'))).toString('base64');
    // The package comes with no length, so the dialog shows the unknown size; after the first piece
    // the server sends one byte a second until the test releases the rest, however the bridge's
    // polls fall. Silence instead would meet the download's 30 s step time-out whenever the test's
    // steps take that long on a loaded machine.
    slow = http.createServer(async (request, response) => {
      if (request.url === '/updates/latest.json') {
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(release.manifest);
      } else if (request.url === '/pkg/tessaro.exe') {
        response.writeHead(200, { 'content-type': 'application/octet-stream' });
        let at = 256 * 1024;
        response.write(release.bytes.subarray(0, at));
        while (!released && at < release.bytes.length - 1) {
          await Promise.race([restReleased, new Promise((resolve) => setTimeout(resolve, 1000))]);
          if (!released) response.write(release.bytes.subarray(at, ++at));
        }
        response.end(release.bytes.subarray(at));
      } else {
        response.writeHead(404).end();
      }
    });
    await new Promise((resolve) => slow.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${slow.address().port}`;

    const packagePath = path.join(work, 'tessaro.exe');
    release = { bytes: Buffer.concat([await readFile(testBuild), Buffer.from('\0tessaro-page-update')]) };
    await writeFile(packagePath, release.bytes);
    await writeFile(path.join(work, 'notes.txt'), '· 打开分身更快了\n· 修复了两个问题');
    execFileSync('bash', [
      path.join(repoDir, 'scripts/sign-release.sh'), '--key', path.join(work, 'key.sec'), '--version', '0.4.17',
      '--url', `${base}/pkg/tessaro.exe`, '--notes-file', path.join(work, 'notes.txt'),
      '--manifest', path.join(work, 'latest.json'), packagePath,
    ], { stdio: 'ignore' });
    release.manifest = await readFile(path.join(work, 'latest.json'), 'utf8');

    const dir = await mkdtemp(path.join(work, 'app-'));
    copy = { dir, exe: path.join(dir, 'tessaro.exe') };
    await copyFile(testBuild, copy.exe);
    copy.app = await startTessaro({ exe: copy.exe, env: { TESSARO_UPDATE_BASE: base, TESSARO_TEST_UPDATE_PUBKEY: pubkey } });
    await copy.app.page.setViewportSize({ width: 980, height: 680 });
  });
  after(async () => {
    releaseRest();
    await copy?.app.stop();
    slow?.closeAllConnections();
    if (slow) await new Promise((resolve) => slow.close(resolve));
    await rm(work, { recursive: true, force: true });
  });

  test('the silent check at start opens the dialog; 立即更新 downloads, installs and restarts', async () => {
    const { page, output } = copy.app;
    const dialog = page.getByRole('dialog', { name: '发现新版本 0.4.17' });
    await dialog.waitFor();
    await dialog.getByText('· 打开分身更快了').waitFor();
    const toasts = await recordToasts(page);
    await dialog.getByRole('button', { name: '立即更新' }).click();
    await dialog.locator('.bar-unknown').waitFor();
    assert.equal((await dialog.locator('.update-progress-text').textContent()).trim(), '正在下载…');
    await screenshot(page, 'update-downloading-unknown-size');
    // Nothing closes the dialog meanwhile.
    await page.keyboard.press('Escape');
    assert.equal(await dialog.getByRole('button', { name: '以后再说' }).isDisabled(), true);
    assert.equal(await dialog.isVisible(), true);
    releaseRest();
    assert.deepEqual(await toastsOnceShown(toasts, 120_000), ['更新完成，正在重启…']);
    await waitFor(() => [...output.stdout.matchAll(/^TESSARO_URL=/gm)][1], 'the restarted program’s address', 120_000);
    assert.ok((await readFile(copy.exe)).equals(release.bytes));
  });
});
