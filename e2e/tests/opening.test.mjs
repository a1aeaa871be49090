// Opening an instance from the page, against the fake WeChat (the shortcut's launch has a file of
// its own: shortcut_launch.test.mjs).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, repoDir, startTessaro, waitFor, windowsPath, wineEnv } from '../harness.mjs';

const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');
// Stored names are not checked again, so each run gets a shortcut name of its own.
const name = `e2e${process.pid}`;

const readText = async (file) => (existsSync(file) ? readFile(file, 'utf8') : '');
const field = (text, key) => new RegExp(`^${key}=(.*)$`, 'm').exec(text)?.[1];

let app;
let scratch;
let record;
let desktop;
let pidMap;
before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'tessaro-e2e-open-'));
  // The fake WeChat inherits the program's environment and writes what it was given here.
  record = path.join(scratch, 'record.txt');
  app = await startTessaro({
    appData: {
      'com.ostrell.velmora/instances.json': {
        next_index: 32,
        instances: [{ id: 'tq31', name, index: 31, bundle_id: 'win31', app_path: '', created_at: '2025-03-07 09:05' }],
      },
      'com.ostrell.velmora/windows.json': `{\n  "wechat_path": ${JSON.stringify(windowsPath(fakeWeChat))}\n}`,
    },
    env: { FAKE_WECHAT_RECORD: windowsPath(record) },
  });
  // The prefix's desktop folder (a plain folder of the prefix, not the Linux desktop).
  desktop = path.join(wineEnv().WINEPREFIX, 'drive_c/users', process.env.USER ?? os.userInfo().username, 'Desktop');
  pidMap = async () => JSON.parse((await readText(path.join(app.dataDirLinuxPath, 'windows_pids.json'))) || '{}');
});
after(async () => {
  if (app) await invoke(app.page, 'stop_instance', { id: 'tq31' }).catch(() => {});
  if (desktop) await rm(path.join(desktop, `${name}.lnk`), { force: true });
  await app?.stop();
  await rm(scratch, { recursive: true, force: true });
});

const startFromPage = () => invoke(app.page, 'start_instance', { id: 'tq31' });

// Wine drops WM_SETICON sent to another process's window, so the window icons themselves are
// checked by the Wine tests of the taskbar identity; here the icon file they come from.
test('start_instance starts WeChat with the profile’s folders, records it and makes its badge icon', async () => {
  const started = await startFromPage();
  assert.deepEqual(started, { ok: true, value: null });
  const profile = windowsPath(path.join(app.userProfileLinuxPath, '.tessaro', 'profiles', 'tq31'));
  const text = await waitFor(() => readText(record), 'the fake WeChat’s record');
  assert.equal(field(text, 'USERPROFILE'), profile);
  assert.equal(field(text, 'APPDATA'), `${profile}\\AppData\\Roaming`);
  assert.equal(field(text, 'LOCALAPPDATA'), `${profile}\\AppData\\Local`);
  assert.equal((await pidMap()).tq31, Number(field(text, 'PID')));

  const icons = await readdir(path.join(app.dataDirLinuxPath, 'icons'));
  assert.ok(icons.some((file) => /^tq31-\d+\.ico$/.test(file)), `icon files: ${icons}`);
});

test('a second start_instance brings the running WeChat forward instead of starting another', async () => {
  const before = await readText(record);
  // A new WeChat would have written its record before its first window, which a start waits for.
  assert.deepEqual(await startFromPage(), { ok: true, value: null });
  const text = await readText(record);
  assert.equal(field(text, 'PID'), field(before, 'PID'));
  assert.equal((await pidMap()).tq31, Number(field(text, 'PID')));
});

test('create_shortcut puts a shortcut on the desktop that carries --launch tq31', async () => {
  assert.deepEqual(await invoke(app.page, 'create_shortcut', { id: 'tq31' }), { ok: true, value: null });
  const bytes = await readFile(path.join(desktop, `${name}.lnk`));
  assert.ok(bytes.includes(Buffer.from('--launch tq31', 'utf16le')), 'the marker');
  assert.ok(bytes.includes(Buffer.from('tessaro.exe', 'utf16le')) || bytes.includes(Buffer.from('tessaro.exe')), 'the target');
  // Made again in place, without complaint; a gone instance is refused.
  assert.deepEqual(await invoke(app.page, 'create_shortcut', { id: 'tq31' }), { ok: true, value: null });
  assert.deepEqual(await invoke(app.page, 'create_shortcut', { id: 'tq9' }), {
    ok: false,
    error: '找不到这个分身，可能已经被删了',
  });
});

test('stop_instance ends the WeChat it started', async () => {
  assert.deepEqual(await invoke(app.page, 'stop_instance', { id: 'tq31' }), { ok: true, value: null });
  assert.match(await readText(record), /^CLOSED=polite$/m);
  assert.equal((await pidMap()).tq31, undefined);
});
