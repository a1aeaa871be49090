// End-to-end harness: runs the real tessaro.exe under Wine in its page-server-only mode
// (TESSARO_WEBVIEW=none), with private APPDATA/LOCALAPPDATA/USERPROFILE folders, and opens the
// page it serves in Debian's Chromium through playwright-core.
//
//   TESSARO_EXE           the program to run (default: build/windows/tessaro.exe)
//   TESSARO_FIXTURES_DIR  where run_with_env.exe is (default: build/windows/fixtures)
// Test files run at once in one Wine session, where the watcher mutex Local\TessaroTaskbar-<id> is
// shared: a file whose instances run uses ids no other file uses (runtime tq21, opening tq31, …).
// A file that kills programs at random moments takes a Wine prefix of its own (useOwnWinePrefix).
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { describeLauncherEnd, launcherPath, startThroughLauncher } from './launcher.mjs';
import { repoDir, windowsPath, wineEnv, wineServerMessages } from './wine.mjs';

export { launcherPath, repoDir, windowsPath, wineEnv };
export { useOwnWinePrefix } from './wine.mjs';
/** The program's data folder name under APPDATA. */
export const dataDirName = 'com.ostrell.velmora';

export const exePath = process.env.TESSARO_EXE ?? path.join(repoDir, 'build/windows/tessaro.exe');

// A bound for a program that never starts serving; a loaded machine may take long to start Wine.
const urlTimeoutMs = 120_000;
// How long a program whose input ended may take to go before it is killed. Only a hung program
// reaches it, so it is generous: a loaded machine may take many seconds to end a Wine process.
const exitGraceMs = 60_000;
const urlLinePattern = /^TESSARO_URL=(\S+)$/;

const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export async function makeUserFolders(appData) {
  const root = await mkdtemp(path.join(os.tmpdir(), 'tessaro-e2e-'));
  const folders = {
    root,
    userProfile: path.join(root, 'user'),
    appData: path.join(root, 'user', 'AppData', 'Roaming'),
    localAppData: path.join(root, 'user', 'AppData', 'Local'),
  };
  await mkdir(folders.appData, { recursive: true });
  await mkdir(folders.localAppData, { recursive: true });
  for (const [relative, content] of Object.entries(appData)) {
    const file = path.join(folders.appData, relative);
    await mkdir(path.dirname(file), { recursive: true });
    const bytes = typeof content === 'string' || Buffer.isBuffer(content) ? content : JSON.stringify(content);
    await writeFile(file, bytes);
  }
  return folders;
}

/** The discard port: nothing listens there, so a connection is refused at once. */
const closedLoopbackBase = 'http://127.0.0.1:9';

/**
 * Starts the program through the launcher (a start that Wine ended before the program ran is made
 * again, see launcher.mjs); `url` resolves once the program has printed its URL line, and fails when
 * it ended first, saying how (its Windows exit code) and what the prefix's Wine server said.
 * `child` is the launcher of the latest start; `kill()` ends it, and the program with it.
 */
export function launchProgram(folders, env, exe = exePath) {
  const assignments = Object.entries({
    APPDATA: windowsPath(folders.appData),
    LOCALAPPDATA: windowsPath(folders.localAppData),
    USERPROFILE: windowsPath(folders.userProfile),
    // Nothing a test runs may reach the maker's servers: unless a test serves them itself, both
    // endpoints point at a closed loopback port and fail at once.
    TESSARO_UPDATE_BASE: closedLoopbackBase,
    TESSARO_REPORT_BASE: closedLoopbackBase,
    ...env,
  })
    .filter(([, value]) => value !== undefined)
    .map(([name, value]) => `${name}=${value}`);
  const command = [windowsPath(exe)];

  let found;
  const urlSeen = new Promise((resolve) => (found = resolve));
  // Each start's output is read for the URL line on its own.
  const onStart = (child) => {
    let pending = '';
    child.stdout.on('data', (text) => {
      pending += text;
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        const match = urlLinePattern.exec(line.trimEnd());
        if (match) found(match[1]);
      }
    });
  };
  const launch = startThroughLauncher(command, { assignments, env: { TESSARO_WEBVIEW: 'none' }, onStart });
  const { output } = launch;

  const url = new Promise((resolve, reject) => {
    const fail = (why) => {
      clearTimeout(timer);
      const server = wineServerMessages();
      reject(new Error(`${why}\n--- stdout ---\n${output.stdout}\n--- stderr ---\n${output.stderr}${server ? `\n${server}` : ''}`));
    };
    const timer = setTimeout(() => fail(`no TESSARO_URL line within ${urlTimeoutMs / 1000} s`), urlTimeoutMs);
    urlSeen.then((address) => {
      clearTimeout(timer);
      resolve(address);
    });
    launch.exited.then(async (end) => {
      await launch.outputRead();
      fail(`the program ended before printing its URL: ${describeLauncherEnd(command, end)}`);
    });
  });
  // Once the URL is known, a later exit must not count as an unhandled rejection.
  url.catch(() => {});
  return {
    get child() {
      return launch.child;
    },
    exited: launch.exited,
    output,
    url,
    kill: () => launch.kill(),
  };
}

// Ends the program: stdin EOF is its signal to quit; a program that ignores it is killed, and
// the launcher's job takes the program down with it. Wine's own service processes keep copies
// of the output pipes, so only the process's exit is awaited, then the pipes are dropped.
async function endProgram(program) {
  const { child, exited } = program;
  child.stdin.end();
  const timedOut = Symbol('timeout');
  let timer;
  const grace = new Promise((resolve) => (timer = setTimeout(() => resolve(timedOut), exitGraceMs)));
  let result = await Promise.race([exited, grace]);
  clearTimeout(timer);
  if (result === timedOut) {
    program.kill();
    result = { ...(await exited), killed: true };
  }
  child.stdout.destroy();
  child.stderr.destroy();
  return result;
}

async function openBrowser(url) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumArgs });
  try {
    // The page tells Windows from the user agent; present the one of the Windows web view.
    const major = browser.version().split('.')[0];
    const context = await browser.newContext({
      locale: 'zh-CN',
      userAgent:
        `Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) ` +
        `Chrome/${major}.0.0.0 Safari/537.36 Edg/${major}.0.0.0`,
    });
    // Every wait of a test on the page (a selector, a toast, a dialog) is bounded only for a hang:
    // under Wine on a loaded machine one operation may take longer than Playwright's 30 s.
    context.setDefaultTimeout(90_000);
    const page = await context.newPage();
    await page.goto(url);
    return { browser, page };
  } catch (error) {
    await browser.close().catch(() => {});
    throw error;
  }
}

/**
 * Starts tessaro.exe with private user folders and opens its page.
 * @param {object} [options]
 * @param {Record<string, string|Buffer|object>} [options.appData] files to put under APPDATA
 *   before the start, by path relative to it (objects are written as JSON)
 * @param {Record<string, string>} [options.env] variables set inside Windows for the program
 *   (they may override APPDATA and the others; an empty value removes the variable)
 * @param {string} [options.exe] the program file to run (default: TESSARO_EXE or the built one)
 * @param {boolean} [options.openPage] false: open no browser; the test opens `url` itself
 * @returns {Promise<{page, browser, url, appDataLinuxPath, localAppDataLinuxPath,
 *   userProfileLinuxPath, dataDirLinuxPath, output: {stdout: string, stderr: string},
 *   exited: Promise<{code, signal}>, stop: () => Promise<{code, signal, killed?}>}>}
 */
export async function startTessaro({ appData = {}, env = {}, exe, openPage = true } = {}) {
  const folders = await makeUserFolders(appData);
  let program;
  let browser;
  const cleanUp = async () => {
    if (browser) await browser.close().catch(() => {});
    const result = program ? await endProgram(program) : undefined;
    await rm(folders.root, { recursive: true, force: true, maxRetries: 5 });
    return result;
  };
  try {
    program = launchProgram(folders, env, exe);
    const url = await program.url;
    let page;
    if (openPage) ({ browser, page } = await openBrowser(url));
    let stopped;
    return {
      page,
      browser,
      url,
      appDataLinuxPath: folders.appData,
      localAppDataLinuxPath: folders.localAppData,
      userProfileLinuxPath: folders.userProfile,
      dataDirLinuxPath: path.join(folders.appData, dataDirName),
      output: program.output,
      exited: program.exited,
      stop: () => (stopped ??= cleanUp()),
    };
  } catch (error) {
    await cleanUp();
    throw error;
  }
}

/**
 * Calls a command through the page's bridge.
 * @returns {Promise<{ok: true, value: any} | {ok: false, error: any}>}
 */
export function invoke(page, cmd, args) {
  return page.evaluate(
    async ([cmd, args]) => {
      try {
        return { ok: true, value: await window.__TESSARO__.invoke(cmd, args) };
      } catch (error) {
        return { ok: false, error: error instanceof Error ? `${error.name}: ${error.message}` : error };
      }
    },
    [cmd, args],
  );
}

/**
 * The HTTP request the page sends for one command, as the browser sent it (cookie included),
 * so a test can replay it with parts missing.
 * @returns {Promise<{url: string, method: string, headers: Record<string, string>, body: string|null,
 *   reply: {ok: boolean}}>}
 */
export async function captureBridgeRequest(page, cmd, args) {
  const seen = [];
  const listener = (request) => seen.push(request);
  page.on('request', listener);
  let reply;
  try {
    reply = await invoke(page, cmd, args);
  } finally {
    page.off('request', listener);
  }
  const request = seen.find((r) => r.url().includes(cmd) || (r.postData() ?? '').includes(cmd));
  if (!request) throw new Error(`no request for ${cmd} seen among: ${seen.map((r) => r.url()).join(', ')}`);
  return { url: request.url(), method: request.method(), headers: await request.allHeaders(), body: request.postData(), reply };
}

/**
 * Polls check every 100 ms until it gives a truthy value, which it returns. The bound is only for
 * a hang: a loaded machine may take long to start a Wine process.
 */
export async function waitFor(check, what, ms = 90_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
