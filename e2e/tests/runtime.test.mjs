// WeChat's saved path and stopping an instance, through the page against the fake WeChat.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, repoDir, startTessaro, waitFor, windowsPath, wineEnv } from '../harness.mjs';

const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');

const readRecord = async (file) => (existsSync(file) ? readFile(file, 'utf8') : '');

let scratch;
let wechat;
let record;
let app;
before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'tessaro-e2e-wechat-'));
  record = path.join(scratch, 'record.txt');
  wechat = spawn('wine', [fakeWeChat], {
    env: { ...wineEnv(), FAKE_WECHAT_RECORD: windowsPath(record) },
    stdio: 'ignore',
  });
  const pid = Number((await waitFor(async () => /^PID=(\d+)$/m.exec(await readRecord(record)), 'the fake WeChat'))[1]);
  app = await startTessaro({
    appData: {
      'com.ostrell.velmora/instances.json': {
        next_index: 22,
        instances: [{ id: 'tq21', name: '工作', index: 21, bundle_id: 'win21', app_path: '', created_at: '2025-03-07 09:05' }],
      },
      'com.ostrell.velmora/windows_pids.json': { tq21: pid },
    },
  });
});
after(async () => {
  await app?.stop();
  wechat?.kill();
  await rm(scratch, { recursive: true, force: true });
});

test('set_wechat_path keeps the chosen Weixin.exe in windows.json and refuses other files', async () => {
  const chosen = windowsPath(fakeWeChat);
  assert.deepEqual(await invoke(app.page, 'set_wechat_path', { path: `  ${chosen} ` }), { ok: true, value: null });
  assert.equal(
    await readFile(path.join(app.dataDirLinuxPath, 'windows.json'), 'utf8'),
    `{\n  "wechat_path": ${JSON.stringify(chosen)}\n}`,
  );
  assert.deepEqual(await invoke(app.page, 'set_wechat_path', { path: windowsPath(path.join(repoDir, 'README.md')) }), {
    ok: false,
    error: '选的不是微信主程序，请选微信安装目录里的 Weixin.exe',
  });
});

test('stop_instance ends the instance’s WeChat politely and forgets its process', async () => {
  assert.deepEqual(await invoke(app.page, 'stop_instance', { id: 'tq21' }), { ok: true, value: null });
  assert.match(await readRecord(record), /^CLOSED=polite$/m);
  const map = JSON.parse(await readFile(path.join(app.dataDirLinuxPath, 'windows_pids.json'), 'utf8'));
  assert.equal(map.tq21, undefined);
  assert.deepEqual(await invoke(app.page, 'stop_instance', { id: 'tq9' }), {
    ok: false,
    error: '找不到这个分身，可能已经被删了',
  });
});
