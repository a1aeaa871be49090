// Creating, renaming, re-colouring and deleting instances from the page, against the fake WeChat,
// with real icon files, desktop shortcuts and profile folders.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, repoDir, startTessaro, waitFor, windowsPath, wineEnv } from '../harness.mjs';

const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');
const now = '2025-03-07 09:05';
// What a new record gets when PowerShell, which tells the time, fails (it may on a loaded machine).
const unknownTime = '未知时间';
// The prefix's desktop is shared by all tests: names of this run's own.
const work = `工作${process.pid}`;
const family = `家${process.pid}`;
const study = `学${process.pid}`;
const renamed = `改名${process.pid}`;

const readText = async (file) => (existsSync(file) ? readFile(file, 'utf8') : '');

let app;
let scratch;
let record;
let wechat;
let desktop;
const link = (name) => path.join(desktop, `${name}.lnk`);
const profile = (id) => path.join(app.userProfileLinuxPath, '.tessaro', 'profiles', id);
const storeFile = () => path.join(app.dataDirLinuxPath, 'instances.json');

before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'tessaro-e2e-instances-'));
  record = path.join(scratch, 'record.txt');
  // tq2's WeChat, already running when the program starts.
  wechat = spawn('wine', [fakeWeChat], { env: { ...wineEnv(), FAKE_WECHAT_RECORD: windowsPath(record) }, stdio: 'ignore' });
  const pid = Number((await waitFor(async () => /^PID=(\d+)$/m.exec(await readText(record)), 'the fake WeChat'))[1]);
  app = await startTessaro({
    appData: {
      'com.ostrell.velmora/windows.json': { wechat_path: windowsPath(fakeWeChat) },
      'com.ostrell.velmora/windows_pids.json': { tq2: pid },
    },
    env: { TESSARO_TEST_NOW: now },
  });
  desktop = path.join(wineEnv().WINEPREFIX, 'drive_c/users', process.env.USER ?? os.userInfo().username, 'Desktop');
});
after(async () => {
  await app?.stop();
  wechat?.kill();
  for (const name of [work, family, study, renamed]) if (desktop) await rm(link(name), { force: true });
  await rm(scratch, { recursive: true, force: true });
});

const view = (fields) => ({
  bundleId: `win${fields.id.slice(2)}`, appPath: '', createdAt: now, running: false, version: '4.0.3.22',
  badgeLabel: '', badgeMode: 'text', hasAccount: false, dataExists: false, appMissing: false, hasShortcut: false,
  ...fields,
});
// Key order matters to the page's records: compare the JSON text. A new record's time is the
// PowerShell stand-in's or the fallback; every other field is exact.
const sameView = (actual, expected) => {
  if (expected.createdAt === now && actual.createdAt === unknownTime) expected = { ...expected, createdAt: unknownTime };
  assert.equal(JSON.stringify(actual), JSON.stringify(Object.fromEntries(Object.keys(actual).map((k) => [k, expected[k]]))));
};

test('get_env_status reports the fake WeChat and the fixed limits', async () => {
  const reply = await invoke(app.page, 'get_env_status', {});
  assert.equal(
    JSON.stringify(reply.value),
    JSON.stringify({
      os: 'windows', supported: true, wechatInstalled: true, wechatPath: windowsPath(fakeWeChat), wechatVersion: '4.0.3.22',
      wechatFromAppStore: false, instancesDir: '', maxInstances: 10, maxBadgeChars: 2, unsupportedReason: null,
    }),
  );
});

test('create_instance numbers, colours and badges new instances', async () => {
  const first = await invoke(app.page, 'create_instance', { name: `\u3000${work} ` });
  assert.equal(first.ok, true, JSON.stringify(first));
  // tq2's WeChat was already running: the new record sees it.
  sameView(first.value, view({ id: 'tq2', name: work, running: true, color: 'blue', effectiveLabel: '工' }));
  assert.equal(Object.keys(first.value).join(), 'id,name,bundleId,appPath,createdAt,running,version,color,badgeLabel,badgeMode,effectiveLabel,hasAccount,dataExists,appMissing,hasShortcut');

  const second = await invoke(app.page, 'create_instance', { name: family, color: '#ef4444', badgeLabel: '家人们', badgeMode: 'NONE' });
  sameView(second.value, view({ id: 'tq3', name: family, color: 'red', badgeLabel: '家人们', effectiveLabel: '家人' }));
  const third = await invoke(app.page, 'create_instance', { name: study, color: '#0abc0d', badgeLabel: null, badgeMode: 'none' });
  sameView(third.value, view({ id: 'tq4', name: study, color: '#0ABC0D', badgeMode: 'none', effectiveLabel: '学' }));

  assert.deepEqual(await invoke(app.page, 'create_instance', { name: family }), { ok: false, error: '已经有同名分身了，换个名字' });
  assert.deepEqual(await invoke(app.page, 'create_instance', { name: 'WeChat' }), {
    ok: false,
    error: '请不要用和官方微信相同的名字，以免搞混',
  });

  const stored = JSON.parse(await readFile(storeFile(), 'utf8'));
  assert.equal(stored.next_index, 5);
  assert.deepEqual(stored.custom_colors, ['#0ABC0D']);
  assert.deepEqual(stored.instances.map((i) => [i.id, i.index, i.bundle_id, i.created_at]), [
    ['tq2', 2, 'win2', first.value.createdAt], ['tq3', 3, 'win3', second.value.createdAt], ['tq4', 4, 'win4', third.value.createdAt],
  ]);
  assert.deepEqual(await readdir(app.dataDirLinuxPath).then((f) => f.filter((n) => n === 'icons')), []); // no icon yet

  const listed = await invoke(app.page, 'list_instances', {});
  assert.deepEqual(listed.value.map((v) => [v.id, v.running]), [['tq2', true], ['tq3', false], ['tq4', false]]);
});

test('rename_instance moves the instance’s desktop shortcut to the new name', async () => {
  assert.deepEqual(await invoke(app.page, 'create_shortcut', { id: 'tq2' }), { ok: true, value: null });
  assert.ok(existsSync(link(work)));
  const reply = await invoke(app.page, 'rename_instance', { id: 'tq2', name: renamed });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.equal(reply.value.name, renamed);
  assert.equal(reply.value.hasShortcut, true);
  assert.ok(existsSync(link(renamed)));
  assert.ok(!existsSync(link(work)));
  const marker = Buffer.from('--launch tq2', 'utf16le');
  assert.ok((await readFile(link(renamed))).includes(marker));
  const icons = await readdir(path.join(app.dataDirLinuxPath, 'icons'));
  assert.ok(icons.some((f) => /^tq2-\d+\.ico$/.test(f)), `icons: ${icons}`);
});

test('set_instance_icon redraws the icon file and stores the new settings', async () => {
  const reply = await invoke(app.page, 'set_instance_icon', { id: 'tq3', color: '#123abc', badgeLabel: 'J', badgeMode: 'text' });
  sameView(reply.value, view({ id: 'tq3', name: family, color: '#123ABC', badgeLabel: 'J', effectiveLabel: 'J' }));
  const icons = await readdir(path.join(app.dataDirLinuxPath, 'icons'));
  assert.equal(icons.filter((f) => f.startsWith('tq3-')).length, 1);
  const stored = JSON.parse(await readFile(storeFile(), 'utf8'));
  assert.deepEqual(stored.custom_colors, ['#0ABC0D', '#123ABC']);
  assert.deepEqual(await invoke(app.page, 'set_instance_icon', { id: 'tq3', color: 'purple', badgeLabel: '', badgeMode: 'text' }), {
    ok: false,
    error: '这个颜色不认识，请重新选一个',
  });
});

test('delete_instance stops WeChat and keeps chat data unless asked, then removes it', async () => {
  for (const id of ['tq2', 'tq4']) {
    await mkdir(path.join(profile(id), 'AppData', 'Roaming'), { recursive: true });
    await writeFile(path.join(profile(id), 'AppData', 'Roaming', 'chat.db'), 'chat');
  }
  assert.deepEqual(await invoke(app.page, 'delete_instance', { id: 'tq2', deleteData: false }), { ok: true, value: null });
  assert.match(await readText(record), /^CLOSED=polite$/m);
  assert.ok(!existsSync(link(renamed)));
  assert.ok(existsSync(path.join(profile('tq2'), 'AppData', 'Roaming', 'chat.db')));
  const icons = await readdir(path.join(app.dataDirLinuxPath, 'icons'));
  assert.ok(!icons.some((f) => f.startsWith('tq2-')), `icons: ${icons}`);

  assert.deepEqual(await invoke(app.page, 'delete_instance', { id: 'tq4', deleteData: true }), { ok: true, value: null });
  assert.ok(!existsSync(profile('tq4')));
  assert.deepEqual(await invoke(app.page, 'delete_instance', { id: 'tq4', deleteData: true }), {
    ok: false,
    error: '找不到这个分身，可能已经被删了',
  });

  const listed = await invoke(app.page, 'list_instances', {});
  assert.deepEqual(listed.value.map((v) => v.id), ['tq3']);
  // Numbers are never reused.
  const again = await invoke(app.page, 'create_instance', { name: work });
  assert.equal(again.value.id, 'tq5');
});
