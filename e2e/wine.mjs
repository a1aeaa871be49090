// The Wine world of the end-to-end tests: the variables of the test prefix, a prefix of a test file's
// own (with a Wine server that the file starts itself, so that the server's messages are kept), and
// Windows paths for Linux files.
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after } from 'node:test';
import { fileURLToPath } from 'node:url';

export const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// How long ending a prefix of a file's own may take, for its server and then for its programs; and
// how long its server may take to start. Only a hung server reaches them.
const prefixEndMs = 60_000;

/** Wine sees the Linux root as drive Z:. */
export function windowsPath(linuxPath) {
  return 'Z:' + path.resolve(linuxPath).replaceAll('/', '\\');
}

let wineEnvironment;
let ownPrefix;
let serverLog;
// The variables of scripts/wine-env.sh, taken from the script itself so there is one source,
// after making sure the prefix and an X display exist.
export function wineEnv() {
  if (!wineEnvironment) {
    const source = `source "${path.join(repoDir, 'scripts/wine-env.sh')}"`;
    // A prefix of the file's own sits beside the shared one (and so follows TESSARO_WINEPREFIX).
    const prefix = ownPrefix ? ` && export WINEPREFIX="$WINEPREFIX-${ownPrefix}"` : '';
    const script = `${source}${prefix} && ensure_wine_prefix && ensure_wine_display && env -0`;
    const dump = execFileSync('bash', ['-c', script], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
    wineEnvironment = Object.fromEntries(
      dump
        .split('\0')
        .filter(Boolean)
        .map((entry) => {
          const equals = entry.indexOf('=');
          return [entry.slice(0, equals), entry.slice(equals + 1)];
        }),
    );
  }
  return wineEnvironment;
}

/**
 * Runs this test file's Wine programs in a Wine prefix of their own (`<prefix>-<name>`), with a Wine
 * server of its own: what the file does to Wine (killing programs in the middle of Wine's own work)
 * then never reaches the other files' programs. Call it before anything starts a program; the
 * prefix is made on first use. The file starts the prefix's server itself and keeps what the server
 * says in `<prefix>.server.log` (`wineServerMessages`): a server started by one of the file's
 * programs would say it on that program's long-closed standard error. When the test (or file) that
 * called it ends, however it ends, the server is stopped and every program still in the prefix with
 * it. Returns the prefix's variables.
 */
export function useOwnWinePrefix(name) {
  if (wineEnvironment && ownPrefix !== name) throw new Error('useOwnWinePrefix comes before any Wine program starts');
  ownPrefix = name;
  const env = wineEnv();
  after(() => endWinePrefix(env));
  startServer(env);
  return env;
}

// Starts the prefix's server, kept running until endWinePrefix (-p): its messages go to the log. The
// call returns once the server accepts clients. A server left by an earlier run that ended abruptly
// holds the prefix (status 2): it is ended and the start made again.
function startServer(env) {
  serverLog = `${env.WINEPREFIX}.server.log`;
  const options = { env: { ...process.env, ...env }, timeout: prefixEndMs };
  for (let attempt = 1; ; attempt++) {
    const log = openSync(serverLog, 'w');
    let result;
    try {
      result = spawnSync('wineserver', ['-p'], { ...options, stdio: ['ignore', 'ignore', log] });
    } finally {
      closeSync(log);
    }
    if (result.status === 0) return;
    if (result.status === 2 && attempt === 1) {
      spawnSync('wineserver', ['-k'], { ...options, stdio: 'ignore' });
      continue;
    }
    const why = result.error?.message ?? `status ${result.status ?? result.signal}`;
    throw new Error(`cannot start the Wine server of ${env.WINEPREFIX} (${why})\n${wineServerMessages()}`);
  }
}

/**
 * The last lines the server of this file's own prefix wrote, with a heading; '' when the file uses
 * the shared prefix, whose server writes to whichever program started it.
 */
export function wineServerMessages(count = 20) {
  if (!serverLog) return '';
  const lines = existsSync(serverLog) ? readFileSync(serverLog, 'utf8').split('\n').filter(Boolean) : [];
  const shown = lines.length ? lines.slice(-count).join('\n') : '(none)';
  return `--- the last messages of the Wine server (${serverLog}) ---\n${shown}`;
}

// Processes whose environment names this prefix: Wine's server, services and the programs in it.
function prefixProcesses(prefix) {
  const entry = `WINEPREFIX=${prefix}`;
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(entry)) found.push(Number(name));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// A program killed in the middle of its start leaves processes behind (a console host, Wine's
// services) that keep the prefix's server alive. `wineserver -k` ends the server of the WINEPREFIX
// it is given, and that alone, with all its processes; they go a moment after it. Whatever is still
// there after the bound is killed.
async function endWinePrefix(env) {
  await new Promise((resolve) =>
    execFile('wineserver', ['-k'], { env: { ...process.env, ...env }, timeout: prefixEndMs }, () => resolve()),
  );
  const end = Date.now() + prefixEndMs;
  while (prefixProcesses(env.WINEPREFIX).length > 0 && Date.now() < end)
    await new Promise((resolve) => setTimeout(resolve, 100));
  for (const pid of prefixProcesses(env.WINEPREFIX)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}
