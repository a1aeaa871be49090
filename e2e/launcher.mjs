// Starts a Windows program through the test launcher, run_with_env.exe, under Wine (Wine sets
// APPDATA and the like itself, so they are set inside Windows by the launcher).
//
// The launcher records when the program is about to run and the program's whole exit code. A
// launcher that Wine ended before it started the program (its status then says nothing, and Linux
// sees only 1) is started again, from the same folders, a bounded number of times, each restart
// printed with what Wine said; a program that started and then ended is never started again.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repoDir, windowsPath, wineEnv, wineServerMessages } from './wine.mjs';

const fixturesDir = process.env.TESSARO_FIXTURES_DIR ?? path.join(repoDir, 'build/windows/fixtures');
export const launcherPath = path.join(fixturesDir, 'run_with_env.exe');

/** Starts of the launcher in all, for a launcher that Wine ends before it started the program. */
const launcherStarts = 3;
// How long the output of an ended launcher may take to arrive (see outputRead).
const outputCloseMs = 5000;
// The launcher's own Wine errors (what ends a Wine start before it runs anything) reach its standard
// error; the program keeps the quiet setting it has always had.
const launcherWineDebug = '-all,err+all';

/**
 * Starts `program args…` through the launcher.
 * @param {string[]} command the program (a Windows path) and its arguments
 * @param {object} options
 * @param {string[]} [options.assignments] NAME=VALUE set inside Windows for the program
 * @param {Record<string, string>} [options.env] Linux environment of the launcher, over wineEnv()
 * @param {'pipe'|'ignore'} [options.stdin] the program's standard input
 * @param {'pipe'|'ignore'} [options.output] its standard output and error: 'pipe' collects them in `output`
 * @param {(child: import('node:child_process').ChildProcess) => void} [options.onStart] called with
 *   each start's launcher process, before any of its output is read
 * @returns {{child, output: {stdout: string, stderr: string}, exited: Promise<LauncherEnd>, kill: () => void}}
 *   `child` is the launcher of the latest start; `exited` settles when the last start has ended.
 *
 * @typedef {object} LauncherEnd
 * @property {number|null} code the launcher's Linux exit status
 * @property {string|null} signal
 * @property {Error} [error] the launcher could not be run at all
 * @property {boolean} started the program was started (it may have run, and ended)
 * @property {string} [windowsExitCode] the program's own exit code, in hex, once it has ended
 * @property {() => string|undefined} launcherStderr what the last start's launcher has written to
 *   standard error (undefined when the caller ignores it)
 * @property {number} starts how many times the launcher was started
 */
export function startThroughLauncher(command, { assignments = [], env = {}, stdin = 'pipe', output = 'pipe', onStart } = {}) {
  const records = mkdtempSync(path.join(os.tmpdir(), 'tessaro-launch-'));
  const collected = { stdout: '', stderr: '' };
  let child;
  let stopped = false;

  const startOnce = (attempt) => {
    const record = path.join(records, `start-${attempt}.txt`);
    child = spawn(
      'wine',
      [launcherPath, '--record', windowsPath(record), `WINEDEBUG=${wineEnv().WINEDEBUG}`, ...assignments, '--', ...command],
      { env: { ...process.env, ...wineEnv(), ...env, WINEDEBUG: launcherWineDebug }, stdio: [stdin, output, output] },
    );
    // Closing stdin of a program that has already gone must not crash the test process.
    child.stdin?.on('error', () => {});
    let ownStderr = output === 'pipe' ? '' : undefined;
    for (const stream of ['stdout', 'stderr']) {
      child[stream]?.setEncoding('utf8');
      child[stream]?.on('data', (text) => {
        collected[stream] += text;
        if (stream === 'stderr') ownStderr += text;
      });
    }
    onStart?.(child);
    return new Promise((resolve) => {
      const ended = (end) => resolve({ ...end, ...readRecord(record), launcherStderr: () => ownStderr });
      child.once('exit', (code, signal) => ended({ code, signal }));
      child.once('error', (error) => ended({ code: null, signal: null, error }));
    });
  };

  // The exit may be seen before the last of the output: what the current start said is read first,
  // bounded, since Wine's own processes may keep copies of its pipes open for good.
  const outputRead = async () => {
    const pipes = [child.stdout, child.stderr].filter((stream) => stream && !stream.closed).map((stream) => once(stream, 'close'));
    let timer;
    const bound = new Promise((resolve) => (timer = setTimeout(resolve, outputCloseMs)));
    await Promise.race([Promise.all(pipes), bound]).catch(() => {});
    clearTimeout(timer);
  };

  const exited = (async () => {
    try {
      for (let attempt = 1; ; attempt++) {
        const end = { ...(await startOnce(attempt)), starts: attempt };
        // Only a launcher that ended by itself, with a status, before the program existed is Wine's
        // doing; a launcher that was killed, or that started the program, is the caller's to judge.
        if (end.started || end.code === null || stopped || attempt === launcherStarts) return end;
        await outputRead();
        console.log(
          `start ${attempt} of ${launcherStarts}: ${describeLauncherEnd(command, { ...end, starts: 1 })}; ` +
            `starting it again\n${wineMessages(end)}`,
        );
      }
    } finally {
      rmSync(records, { recursive: true, force: true });
    }
  })();

  return {
    get child() {
      return child;
    },
    output: collected,
    exited,
    /** Settles once the current start's output has all been read (or could not be, within a bound). */
    outputRead,
    /** Ends the launcher of the current start (its job takes the program with it); no start follows. */
    kill() {
      stopped = true;
      child.kill('SIGKILL');
    },
  };
}

// What the launcher recorded: whether the program was started, and its exit code once it ended.
function readRecord(file) {
  let text = '';
  try {
    text = readFileSync(file, 'utf8');
  } catch {
    // never written: the launcher ended before the program existed
  }
  return { started: /^started \d+$/m.test(text), windowsExitCode: /^ended (0x[0-9A-F]{8})$/m.exec(text)?.[1] };
}

/** One line on how a start ended, for a failure message. */
export function describeLauncherEnd(command, end) {
  const program = path.win32.basename(command[0]);
  if (end.error) return `the launcher could not be run (${end.error.message})`;
  const status = `exit ${end.code ?? end.signal}`;
  if (!end.started) {
    const starts = end.starts > 1 ? `, ${end.starts} starts in all` : '';
    return `the launcher ended (${status}) before it started ${program}${starts}`;
  }
  if (end.windowsExitCode) return `${program} ended with exit code ${end.windowsExitCode} (launcher ${status})`;
  return `the launcher ended (${status}) while ${program} ran`;
}

/** What Wine said of a start: the launcher's own messages, and the server's when the file has its own. */
export function wineMessages(end) {
  const stderr = end.launcherStderr?.();
  const launcher = stderr === undefined ? '(not kept: the caller ignores it)' : stderr.trimEnd() || '(none)';
  return [`--- the launcher's standard error ---\n${launcher}`, wineServerMessages()].filter(Boolean).join('\n');
}
