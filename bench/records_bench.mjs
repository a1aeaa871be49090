// The page's two polls under Wine, against the list_colors round trip of the same run: list_instances
// with 20 instances (5 of them running the fake WeChat, every one with its desktop shortcut), and
// get_env_status. Each call probes afresh: the store, the process map, profile folders, the
// desktop and WeChat's folder. Prints p50/p95 and the ratio to list_colors.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { openBridgeSession } from '../e2e/bridge_session.mjs';
import { dataDirName, launchProgram, makeUserFolders, repoDir, waitFor, windowsPath, wineEnv } from '../e2e/harness.mjs';

const rounds = Number(process.env.TESSARO_BENCH_ROUNDS ?? 300);
const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');
const instanceCount = 20;
const runningCount = 5;

const readText = async (file) => (existsSync(file) ? readFile(file, 'utf8') : '');

async function timeCalls(session, cmd) {
  const ms = [];
  for (let i = 0; i < 20; i++) await session.call(cmd); // warm up
  for (let i = 0; i < rounds; i++) {
    const start = process.hrtime.bigint();
    const reply = await session.call(cmd);
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (!reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply)}`);
  }
  ms.sort((a, b) => a - b);
  const at = (q) => ms[Math.floor(q * (ms.length - 1))];
  return { p50: at(0.5), p95: at(0.95) };
}

const scratch = await mkdtemp(path.join(os.tmpdir(), 'tessaro-bench-records-'));
const wechats = [];
let program;
let session;
let folders;
// The prefix's desktop is shared: shortcut names of this run's own.
const names = Array.from({ length: instanceCount }, (_, i) => `b${process.pid}n${i}`);
const desktop = path.join(wineEnv().WINEPREFIX, 'drive_c/users', process.env.USER ?? os.userInfo().username, 'Desktop');
try {
  const pids = {};
  for (let i = 0; i < runningCount; i++) {
    const record = path.join(scratch, `record${i}.txt`);
    wechats.push(spawn('wine', [fakeWeChat], { env: { ...wineEnv(), FAKE_WECHAT_RECORD: windowsPath(record) }, stdio: 'ignore' }));
    pids[`tq${i + 2}`] = Number((await waitFor(async () => /^PID=(\d+)$/m.exec(await readText(record)), 'a fake WeChat'))[1]);
  }
  const instances = names.map((name, i) => ({
    id: `tq${i + 2}`, name, index: i + 2, bundle_id: `win${i + 2}`, app_path: '', created_at: '2025-03-07 09:05',
  }));
  folders = await makeUserFolders({
    [`${dataDirName}/instances.json`]: { next_index: instanceCount + 2, instances },
    [`${dataDirName}/windows.json`]: { wechat_path: windowsPath(fakeWeChat) },
    [`${dataDirName}/windows_pids.json`]: pids,
  });
  program = launchProgram(folders, {});
  session = await openBridgeSession(await program.url);
  for (const { id } of instances) {
    const made = await session.call('create_shortcut', { id });
    if (!made.ok) throw new Error(`create_shortcut ${id}: ${made.error}`);
  }
  const listed = await session.call('list_instances');
  const running = listed.value.filter((v) => v.running).length;
  const shortcuts = listed.value.filter((v) => v.hasShortcut).length;
  if (running !== runningCount || shortcuts !== instanceCount) throw new Error(`${running} running, ${shortcuts} shortcuts`);

  const colors = await timeCalls(session, 'list_colors');
  const list = await timeCalls(session, 'list_instances');
  const env = await timeCalls(session, 'get_env_status');
  const line = (name, t, ratio) =>
    console.log(`${name.padEnd(44)} p50 ${t.p50.toFixed(2).padStart(7)} ms   p95 ${t.p95.toFixed(2).padStart(7)} ms${ratio ?? ''}`);
  line('list_colors round trip (Wine)', colors);
  line('list_instances, 20 (5 running, shortcuts)', list, `   ${(list.p50 / colors.p50).toFixed(2)}x list_colors`);
  line('get_env_status (Wine)', env, `   ${(env.p50 / colors.p50).toFixed(2)}x list_colors`);
} finally {
  session?.close();
  if (program) {
    program.child.stdin.end();
    await Promise.race([program.exited, new Promise((r) => setTimeout(r, 5000))]);
    program.child.kill('SIGKILL');
    program.child.stdout.destroy();
    program.child.stderr.destroy();
  }
  for (const wechat of wechats) wechat.kill();
  for (const name of names) await rm(path.join(desktop, `${name}.lnk`), { force: true });
  if (folders) await rm(folders.root, { recursive: true, force: true, maxRetries: 5 });
  await rm(scratch, { recursive: true, force: true });
}
