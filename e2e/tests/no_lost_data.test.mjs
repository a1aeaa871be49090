// No lost data: tessaro.exe is killed without warning (SIGKILL of its Wine process) at random
// moments while creates, renames, icon changes and deletes run through its page host. After every
// kill instances.json must read, and hold exactly the state before or after the save in flight.
// The one field the program may fill either way is a new record's created_at: the time from
// PowerShell, or "未知时间" when PowerShell failed (as it may on a loaded machine).
//
//   TESSARO_KILL_ROUNDS   kills to make (default 200)
//   TESSARO_KILL_SECONDS  time bound of the whole run (default 900); a slow machine makes fewer
//                         kills, and the test judges the kills it made
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { openBridgeSession } from '../bridge_session.mjs';
import { dataDirName, launchProgram, makeUserFolders, repoDir, useOwnWinePrefix, windowsPath } from '../harness.mjs';

const rounds = Number(process.env.TESSARO_KILL_ROUNDS ?? 200);
const timeBoundMs = Number(process.env.TESSARO_KILL_SECONDS ?? 900) * 1000;
const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');
const now = '2025-03-07 09:05';
const unknownTime = '未知时间';
/** Cut saves (written, reply not seen) the run must have checked to count as having tested them. */
const minimumCutSaves = 3;

const presets = ['blue', 'green', 'orange', 'red', 'cyan'];
const customs = ['#0ABC0D', '#123456', '#FEDCBA'];

// A small random source with a printed seed, so a failing run can be repeated.
const seed = Number(process.env.TESSARO_KILL_SEED ?? Date.now() % 1_000_000);
let randomState = seed;
function random() {
  randomState = (randomState * 1103515245 + 12345) % 2147483648;
  return randomState / 2147483648;
}
const pick = (list) => list[Math.floor(random() * list.length)];

// The store as the program writes it (every key, in its order, two-space indent).
const storeText = (store) => JSON.stringify(store, null, 2);
const clone = (value) => structuredClone(value);

function pickDefaultColor(colors) {
  return presets.find((key) => !colors.includes(key)) ?? presets[colors.length % presets.length];
}

function rememberCustomColor(store, color) {
  if (presets.includes(color)) return;
  store.custom_colors = store.custom_colors.filter((c) => c !== color);
  store.custom_colors.push(color);
  store.custom_colors = store.custom_colors.slice(-12);
}

let nameCounter = 0;
// The next operation and the store it leads to when its save happens.
function nextOperation(store) {
  const after = clone(store);
  const count = store.instances.length;
  const kind = count === 0 ? 'create' : pick(count < 5 ? ['create', 'create', 'rename', 'icon'] : ['rename', 'icon', 'delete']);
  if (kind === 'create') {
    const name = `分身${++nameCounter}`;
    const color = pick([undefined, ...presets, ...customs]);
    const badgeMode = pick([undefined, 'none', 'text']);
    const badgeLabel = pick([undefined, '', '工', 'AB']);
    const n = after.next_index;
    const chosen = color ?? pickDefaultColor(store.instances.map((i) => i.color));
    after.next_index = n + 1;
    rememberCustomColor(after, chosen);
    after.instances.push({
      id: `tq${n}`, name, index: n, bundle_id: `win${n}`, app_path: '', created_at: now,
      color: chosen, badge_label: badgeLabel ?? '', badge_mode: badgeMode === 'none' ? 'none' : 'text',
    });
    return { cmd: 'create_instance', args: { name, color, badgeLabel, badgeMode }, after, created: `tq${n}` };
  }
  const target = pick(after.instances);
  if (kind === 'rename') {
    target.name = `改名${++nameCounter}`;
    return { cmd: 'rename_instance', args: { id: target.id, name: target.name }, after };
  }
  if (kind === 'icon') {
    const args = { id: target.id, color: pick([...presets, ...customs]), badgeLabel: pick(['', '家', 'xy']), badgeMode: pick(['none', 'text']) };
    Object.assign(target, { color: args.color, badge_label: args.badgeLabel, badge_mode: args.badgeMode });
    rememberCustomColor(after, args.color);
    return { cmd: 'set_instance_icon', args, after };
  }
  after.instances = after.instances.filter((i) => i.id !== target.id);
  return { cmd: 'delete_instance', args: { id: target.id, deleteData: false }, after };
}

// The texts instances.json may hold after a save of `store`: exact, except that the record the
// save created (if any) may carry either creation time.
function savedTexts(store, created) {
  if (!created) return [storeText(store)];
  return [now, unknownTime].map((time) => {
    const variant = clone(store);
    variant.instances.find((i) => i.id === created).created_at = time;
    return storeText(variant);
  });
}

/**
 * Polls the store file until, while an operation is in flight, it differs from the last answered
 * state (the save has landed, its reply has not come), or until ms have passed.
 * @param {() => {pending: boolean, answered: object|null}} peek the round's state at this moment
 */
async function saveLanded(storeFile, peek, ms) {
  for (const end = Date.now() + ms; Date.now() < end; ) {
    const { pending, answered } = peek();
    if (pending) {
      const text = existsSync(storeFile) ? readFileSync(storeFile, 'utf8') : null;
      if (text !== (answered && storeText(answered))) return;
    }
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

// The Linux process of tessaro.exe. Wine detaches it from the launcher's process tree, but it keeps
// the Linux environment the launcher was started with, so a tag there tells it from other tests'.
const tag = `TESSARO_KILL_TAG=${process.pid}`;
process.env.TESSARO_KILL_TAG = String(process.pid); // set before the harness first reads the environment

// Our processes (by the tag) whose program file matches the pattern.
function taggedProcesses(program) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!program.test(readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0])) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(tag)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// The program has printed its address, so its process exists; Wine may still be renaming it.
async function waitForProgramPid() {
  for (const end = Date.now() + 30_000; Date.now() < end; ) {
    const [pid] = taggedProcesses(/tessaro\.exe$/i);
    if (pid) return pid;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return undefined;
}

// A Wine child whose parent is killed while it starts can hang there for good, holding the handles it
// inherited (the killed program's connection among them); on Windows it would run and end.
function endOrphans() {
  for (const pid of taggedProcesses(/(tessaro|powershell)\.exe$/i)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

test(`instances.json survives ${rounds} kills in the middle of operations`, { timeout: timeBoundMs + 300_000 }, async () => {
  // A program killed in the middle of Wine's own work can leave Wine's shared state (its server,
  // process ids, desktop) to whoever comes next: the kills stay in a Wine world of their own. Made
  // (once) before the time bound starts.
  useOwnWinePrefix('kill');
  const folders = await makeUserFolders({ [`${dataDirName}/windows.json`]: { wechat_path: windowsPath(fakeWeChat) } });
  const storeFile = path.join(folders.appData, dataDirName, 'instances.json');
  const started = Date.now();
  let store = null; // null: no file yet
  const emptyStore = { next_index: 2, instances: [], custom_colors: [], risk_ack_at: '' };
  let kills = 0;
  let checked = 0;
  let savesSeen = 0;
  let pending = null;
  let savedUnanswered = 0; // kills that came after a save but before its reply
  try {
    while (kills < rounds && Date.now() - started < timeBoundMs) {
      const program = launchProgram(folders, { TESSARO_TEST_NOW: now });
      let session;
      try {
        session = await openBridgeSession(await program.url);
        const listed = await session.call('list_instances');
        assert.equal(listed.ok, true, `round ${kills}: list_instances failed: ${JSON.stringify(listed)}`);
        assert.deepEqual(listed.value.map((v) => v.id), (store ?? emptyStore).instances.map((i) => i.id));
        const programPid = await waitForProgramPid();
        assert.ok(programPid, 'the Linux process of tessaro.exe');
        let stop = false;
        let firstAnswered;
        const answered = new Promise((resolve) => (firstAnswered = resolve));
        const work = (async () => {
          while (!stop) {
            const op = nextOperation(store ?? emptyStore);
            pending = op;
            let reply;
            try {
              reply = await session.call(op.cmd, op.args);
            } catch {
              return; // the program was killed during this call
            }
            assert.equal(reply.ok, true, `${op.cmd} ${JSON.stringify(op.args)}: ${JSON.stringify(reply)}`);
            if (op.created) {
              // The reply tells which creation time the program stored; from now on it is exact.
              assert.ok([now, unknownTime].includes(reply.value.createdAt), `created_at ${reply.value.createdAt}`);
              op.after.instances.find((i) => i.id === op.created).created_at = reply.value.createdAt;
            }
            store = op.after;
            pending = null;
            savesSeen++;
            firstAnswered();
          }
        })();
        // The kill comes after the round's first answer, so every round changes the store at least
        // once however slow the machine is. Most rounds then cut later operations at a random
        // moment; the others at the moment a save shows in the file while its reply has not come,
        // a window too narrow for chance to hit often.
        const onSave = random() < 0.25;
        const waitMs = random() * 700;
        await Promise.race([answered, work]);
        // These pauses only pick the kill's moment; nothing is asserted after them.
        if (onSave) await saveLanded(storeFile, () => ({ pending: pending !== null, answered: store }), 300 + waitMs);
        else await new Promise((resolve) => setTimeout(resolve, waitMs));
        stop = true;
        process.kill(programPid, 'SIGKILL');
        session.close(); // a call in flight ends now rather than at its time-out
        await work;
        await program.exited;
        kills++;
        if (kills % 25 === 0) console.log(`${kills} kills after ${((Date.now() - started) / 1000).toFixed(0)} s`);
      } finally {
        // Whatever failed, the launcher goes (its job takes the program with it) and the pipes close.
        program.kill();
        session?.close();
        endOrphans();
        program.child.stdout.destroy();
        program.child.stderr.destroy();
      }

      const text = existsSync(storeFile) ? await readFile(storeFile, 'utf8') : null;
      const before = store && storeText(store);
      const afters = pending ? savedTexts(pending.after, pending.created) : [];
      assert.ok(
        text === before || afters.includes(text),
        `after kill ${kills} (seed ${seed}) instances.json holds neither state.\n--- file ---\n${text}\n--- before ---\n${before}\n--- after ---\n${afters.join('\n--- or ---\n')}`,
      );
      if (text !== before) {
        store = JSON.parse(text);
        savedUnanswered++;
      }
      pending = null;
      checked++;
    }
  } finally {
    await rm(folders.root, { recursive: true, force: true, maxRetries: 5 });
  }
  console.log(`${kills} kills, ${savesSeen} operations answered, ${savedUnanswered} saves killed before their reply, seed ${seed}`);
  // Judged on what the run saw, not on how far a busy machine got: every kill was followed by a
  // check of the file, and some kills cut a save between its write and its reply.
  assert.ok(kills > 0 && checked === kills, `${checked} of ${kills} kills checked`);
  assert.ok(
    savedUnanswered >= Math.min(minimumCutSaves, rounds),
    `only ${savedUnanswered} of ${kills} kills came between a save and its reply`,
  );
});
