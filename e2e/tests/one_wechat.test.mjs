// One WeChat per instance, however its opens cross: shortcut launches started together, the
// window's opens beside a shortcut's, and a delete crossing a shortcut's launch.
//
// Every start of the fake WeChat appends "<pid> <USERPROFILE>" to one file, so the starts on a
// profile can be counted. Whether a WeChat still runs is read on the Linux side: every Wine
// process inherits the Linux environment of the one that started it, so the fake WeChats this file
// caused (directly or through tessaro.exe) carry the tag set below, and only those. A Windows
// process id could meanwhile name another test's process; the tag cannot.
//
// The window-mode program has no page, so nothing lists the instances: a listing page would adopt
// the watchers the shortcut processes are being tested for. It serves the bridge only.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openBridgeSession } from '../bridge_session.mjs';
import { exePath, repoDir, startTessaro, waitFor, windowsPath, wineEnv } from '../harness.mjs';
import { startThroughLauncher } from '../launcher.mjs';

const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');
const pressBoxExe = path.join(repoDir, 'build/windows/fixtures/press_message_box.exe');
const deletedText = '这个分身已经删除了，桌面上的快捷方式可以直接删掉';
// Only for a hang: a loaded machine takes long to start Wine processes, junction commands and WeChat.
const bound = 150_000;

const tagName = 'TESSARO_E2E_TAG';
const tag = `one_wechat-${process.pid}`;
// Set before anything starts: the program, the launches and the WeChats they start all inherit it.
process.env[tagName] = tag;

// Ids no other file uses: their watchers share one Wine session.
const ids = { launches: 'tq71', window: 'tq72', deletes: ['tq73', 'tq74', 'tq75', 'tq76'] };
const allIds = [ids.launches, ids.window, ...ids.deletes];

let app;
let bridge;
let scratch;
let startsFile;
let recordFile;
before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'tessaro-e2e-one-wechat-'));
  startsFile = path.join(scratch, 'starts.txt');
  // Rewritten by every start: it tells whether the last WeChat started has shown its window.
  recordFile = path.join(scratch, 'record.txt');
  const instances = allIds.map((id) => {
    const index = Number(id.slice(2));
    return { id, name: `e2e${process.pid}-${index}`, index, bundle_id: `win${index}`, app_path: '', created_at: '2025-03-07 09:05' };
  });
  app = await startTessaro({
    appData: {
      'com.ostrell.velmora/instances.json': { next_index: 77, instances },
      'com.ostrell.velmora/windows.json': `{\n  "wechat_path": ${JSON.stringify(windowsPath(fakeWeChat))}\n}`,
    },
    // The WeChats the window starts log their starts too.
    env: { FAKE_WECHAT_STARTS: windowsPath(startsFile), FAKE_WECHAT_RECORD: windowsPath(recordFile) },
    openPage: false,
  });
  // Two connections: the window's two opens must be under way at once. An open that waits for
  // another one answers late on a loaded machine.
  bridge = await openBridgeSession(app.url, { connections: 2, answerMs: bound });
});
after(async () => {
  if (bridge) {
    for (const id of allIds) await bridge.call('stop_instance', { id }).catch(() => {});
    bridge.close();
  }
  await killWeChats();
  await app?.stop();
  await rm(scratch, { recursive: true, force: true });
});

const readText = async (file) => (existsSync(file) ? readFile(file, 'utf8') : '');
const field = (text, key) => new RegExp(`^${key}=(.*)$`, 'm').exec(text)?.[1];
const profileLinuxPath = (id) => path.join(app.userProfileLinuxPath, '.tessaro', 'profiles', id);
const pidMap = async () => JSON.parse((await readText(path.join(app.dataDirLinuxPath, 'windows_pids.json'))) || '{}');
const storedIds = async () =>
  JSON.parse(await readFile(path.join(app.dataDirLinuxPath, 'instances.json'), 'utf8')).instances.map((i) => i.id);

/** The Windows process ids of the WeChats started on the instance's profile, in start order. */
async function startsOn(id) {
  const profile = windowsPath(profileLinuxPath(id));
  return (await readText(startsFile))
    .split('\n')
    .map((line) => /^(\d+) (.*)$/.exec(line.trimEnd()))
    .filter((match) => match && match[2] === profile)
    .map((match) => Number(match[1]));
}

/** Linux process ids of the fake WeChats this file caused that still run. */
async function liveWeChats() {
  const live = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const program = (await readFile(`/proc/${entry}/cmdline`, 'utf8')).split('\0')[0].trimEnd();
      if (!/[\\/]Weixin\.exe$/i.test(program)) continue;
      if (!(await readFile(`/proc/${entry}/environ`, 'utf8')).split('\0').includes(`${tagName}=${tag}`)) continue;
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) continue;
      live.push(Number(entry));
    } catch {
      // Ended meanwhile.
    }
  }
  return live;
}

async function killWeChats() {
  for (const pid of await liveWeChats()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Ended meanwhile.
    }
  }
}

// A Windows process that has ended may leave its Linux process for a moment: waited for, bounded.
async function expectNoWeChat(id) {
  try {
    await waitFor(async () => (await liveWeChats()).length === 0, 'no WeChat', bound);
  } catch {
    assert.fail(`WeChats still run after ${id} was stopped or deleted (started on its profile: ${await startsOn(id)})`);
  }
}

/** `tessaro.exe --launch <id>`, as the desktop shortcut runs it, with the program's own user. */
function launchShortcut(id) {
  const assignments = [
    `APPDATA=${windowsPath(app.appDataLinuxPath)}`,
    `LOCALAPPDATA=${windowsPath(app.localAppDataLinuxPath)}`,
    `USERPROFILE=${windowsPath(app.userProfileLinuxPath)}`,
    `FAKE_WECHAT_STARTS=${windowsPath(startsFile)}`,
    `FAKE_WECHAT_RECORD=${windowsPath(recordFile)}`,
  ];
  const launcher = startThroughLauncher([windowsPath(exePath), '--launch', id], {
    assignments,
    env: { TESSARO_WEBVIEW: 'none' },
    stdin: 'ignore',
    output: 'ignore',
  });
  const launch = { kill: () => launcher.kill(), code: undefined };
  launch.ended = launcher.exited.then((end) => (launch.code = end.code ?? end.signal ?? end.error?.message));
  return launch;
}

/**
 * Presses the next box captioned "Tessaro", as a user would; finish() gives its text, or '' when
 * none came (then the presser is ended).
 */
function pressTessaroBox() {
  const child = spawn('wine', [pressBoxExe, 'Tessaro', '--timeout', String(bound)], {
    env: { ...process.env, ...wineEnv() },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let text = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => (text += chunk));
  const closed = new Promise((resolve) => child.once('close', resolve));
  return {
    async finish() {
      child.kill('SIGKILL');
      await closed;
      return text;
    },
  };
}

// A WeChat already on the profile makes every later start a second copy: the waits end at once.
const severalStarted = (started) => started.length > 1;
const describeStarts = async (id, started) =>
  `WeChats started on ${id}'s profile: ${started.join(', ')}; the process map names ${(await pidMap())[id]}`;

test('shortcut launches started together open one WeChat, the recorded one, and all end with 0 once it stops', async () => {
  const id = ids.launches;
  const launches = Array.from({ length: 3 }, () => launchShortcut(id));
  try {
    // One launch starts WeChat and stays as its watcher; the others bring it forward and end. A
    // launch ends only after its open (the starter after WeChat's first window), so once all but
    // one have ended, the stop below crosses none of them.
    const started = await waitFor(
      async () => {
        const starts = await startsOn(id);
        const ended = launches.filter((l) => l.code !== undefined).length;
        if (severalStarted(starts) || (starts.length === 1 && (await pidMap())[id] === starts[0] && ended >= launches.length - 1))
          return starts;
      },
      'one WeChat, recorded, and the other launches to end',
      bound,
    );
    assert.equal(started.length, 1, await describeStarts(id, started));
    assert.equal((await pidMap())[id], started[0]);

    assert.deepEqual(await bridge.call('stop_instance', { id }), { ok: true, value: null });
    await waitFor(() => launches.every((l) => l.code !== undefined), 'every launch to end', bound);
    assert.deepEqual(launches.map((l) => l.code), [0, 0, 0]);
    await expectNoWeChat(id);
    assert.deepEqual(await startsOn(id), started);
  } finally {
    for (const launch of launches) launch.kill();
    await killWeChats();
  }
});

test('the window opening twice while a shortcut launch opens starts one WeChat, and stopping it leaves none', async (t) => {
  const id = ids.window;
  const launch = launchShortcut(id);
  // A stop that still finds the launch waiting for WeChat's first window makes it say that WeChat
  // quit: pressed, so the launch can end.
  const box = pressTessaroBox();
  try {
    // The launch makes the profile once it has decided to start WeChat: the window's opens cross it.
    await waitFor(() => existsSync(profileLinuxPath(id)), 'the launch to prepare the profile', bound);
    const opened = await Promise.all([bridge.call('start_instance', { id }), bridge.call('start_instance', { id })]);
    assert.deepEqual(opened, [{ ok: true, value: null }, { ok: true, value: null }]);
    // The WeChat that was recorded logs its start once its process runs.
    const started = await waitFor(
      async () => {
        const starts = await startsOn(id);
        if (severalStarted(starts) || starts.includes((await pidMap())[id])) return starts;
      },
      'the recorded WeChat’s start',
      bound,
    );
    assert.equal(started.length, 1, await describeStarts(id, started));
    assert.equal((await pidMap())[id], started[0]);
    // Stopped once it shows, as a user would, so the stop does not cross the launch's own wait.
    await waitFor(
      async () => {
        const record = await readText(recordFile);
        return Number(field(record, 'PID')) === started[0] && /^SHOWN=main /m.test(record);
      },
      'WeChat’s window',
      bound,
    );

    assert.deepEqual(await bridge.call('stop_instance', { id }), { ok: true, value: null });
    await expectNoWeChat(id);
    await waitFor(() => launch.code !== undefined, 'the launch to end', bound);
    assert.equal(launch.code, 0);
    assert.deepEqual(await startsOn(id), started);
    const text = await box.finish();
    if (text) t.diagnostic(`the launch said: ${text}`);
  } finally {
    launch.kill();
    await box.finish();
    await killWeChats();
  }
});

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// When the delete is sent: the earlier ones tend to find the launch before it reads the instance,
// the profile one finds it between reading the instance and recording its WeChat. The pauses only
// pace the delete's moment; whichever way the launch went, its outcome is checked.
const deleteCases = [
  { id: ids.deletes[0], when: 'right after the launch started', cross: () => Promise.resolve() },
  { id: ids.deletes[1], when: '0.3 s after the launch started', cross: () => delay(300) },
  { id: ids.deletes[2], when: '0.9 s after the launch started', cross: () => delay(900) },
  {
    id: ids.deletes[3],
    when: 'while the launch prepares the profile',
    cross: (id) => waitFor(() => existsSync(profileLinuxPath(id)), 'the launch to prepare the profile', bound),
  },
];

test('a delete crossing a shortcut launch leaves no WeChat of the instance running', async (t) => {
  for (const { id, when, cross } of deleteCases) {
    await t.test(when, async (round) => {
      const launch = launchShortcut(id);
      const box = pressTessaroBox();
      try {
        await cross(id);
        assert.deepEqual(await bridge.call('delete_instance', { id, deleteData: true }), { ok: true, value: null });
        // Either the launch's WeChat was recorded first and the delete stopped it, or the launch
        // waited and found the instance gone: it says so, starts nothing, and ends.
        await waitFor(() => launch.code !== undefined, 'the launch to end', bound);
        const text = await box.finish();
        assert.equal(launch.code, 0);
        await expectNoWeChat(id);
        const started = await startsOn(id);
        assert.ok(started.length <= 1, `WeChats started on ${id}'s profile: ${started}`);
        // A launch whose WeChat the delete stopped before its first window says why it ended; which
        // words depends on whether the record was gone by then, so only this path's are fixed.
        if (started.length === 0) assert.equal(text, deletedText);
        assert.equal(existsSync(profileLinuxPath(id)), false, 'the deleted profile was made again');
        assert.ok(!(await storedIds()).includes(id));
        round.diagnostic(`WeChats started: ${started.length}; ${text ? `the launch said: ${text}` : 'no box'}`);
      } finally {
        launch.kill();
        await box.finish();
        await killWeChats();
      }
    });
  }
});
