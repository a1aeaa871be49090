// A desktop shortcut's launch: `tessaro.exe --launch <id>` opens the instance with no window and
// stays as that instance's taskbar watcher until its WeChat ends.
//
// The window-mode program here has no page, so nothing polls list_instances: a polling page would
// adopt the watcher of the running instance and race the shortcut process for it. It only serves
// the stop through a bridge session.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openBridgeSession } from '../bridge_session.mjs';
import { exePath, repoDir, startTessaro, waitFor, windowsPath } from '../harness.mjs';
import { startThroughLauncher } from '../launcher.mjs';

const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');
const id = 'tq41';
const launchBound = 150_000;

const readText = async (file) => (existsSync(file) ? readFile(file, 'utf8') : '');
const field = (text, key) => new RegExp(`^${key}=(.*)$`, 'm').exec(text)?.[1];

let app;
let bridge;
let scratch;
before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'tessaro-e2e-shortcut-'));
  app = await startTessaro({
    appData: {
      'com.ostrell.velmora/instances.json': {
        next_index: 42,
        instances: [{ id, name: `e2e${process.pid}`, index: 41, bundle_id: 'win41', app_path: '', created_at: '2025-03-07 09:05' }],
      },
      'com.ostrell.velmora/windows.json': `{\n  "wechat_path": ${JSON.stringify(windowsPath(fakeWeChat))}\n}`,
    },
    openPage: false,
  });
  bridge = await openBridgeSession(app.url);
});
after(async () => {
  if (bridge) {
    await bridge.call('stop_instance', { id }).catch(() => {});
    bridge.close();
  }
  await app?.stop();
  await rm(scratch, { recursive: true, force: true });
});

const pidMap = async () => JSON.parse((await readText(path.join(app.dataDirLinuxPath, 'windows_pids.json'))) || '{}');

test(`tessaro.exe --launch ${id} opens the instance without a window and exits 0 when WeChat ends`, async () => {
  const record = path.join(scratch, 'record.txt');
  const assignments = [
    `APPDATA=${windowsPath(app.appDataLinuxPath)}`,
    `LOCALAPPDATA=${windowsPath(app.localAppDataLinuxPath)}`,
    `USERPROFILE=${windowsPath(app.userProfileLinuxPath)}`,
    `FAKE_WECHAT_RECORD=${windowsPath(record)}`,
  ];
  // Window mode would print its page address on standard output; this mode must not get that far.
  const launch = startThroughLauncher([windowsPath(exePath), '--launch', id], {
    assignments,
    env: { TESSARO_WEBVIEW: 'none' },
    stdin: 'ignore',
  });
  let exitCode;
  launch.exited.then((end) => (exitCode = end.code ?? end.signal ?? end.error?.message));
  try {
    // A loaded machine takes long to start the shortcut's process, its junction commands and WeChat
    // under Wine: the bounds are only for a launch that hangs.
    const text = await waitFor(() => readText(record), 'the WeChat the shortcut started', launchBound);
    const pid = Number(field(text, 'PID'));
    assert.equal(field(text, 'USERPROFILE'), windowsPath(path.join(app.userProfileLinuxPath, '.tessaro', 'profiles', id)));
    await waitFor(async () => (await pidMap())[id] === pid, 'the process map entry', launchBound);
    await waitFor(async () => /^SHOWN=main /m.test(await readText(record)), 'WeChat’s window', launchBound);
    // While that WeChat runs, the process stays as its watcher.
    assert.equal(exitCode, undefined, 'the shortcut process ended while its WeChat still ran');

    const stopped = await bridge.call('stop_instance', { id });
    assert.deepEqual(stopped, { ok: true, value: null });
    await waitFor(() => exitCode !== undefined, 'the shortcut process to end', launchBound);
    assert.equal(exitCode, 0);
    assert.doesNotMatch(launch.output.stdout, /TESSARO_URL=/);
  } finally {
    launch.kill();
  }
});
