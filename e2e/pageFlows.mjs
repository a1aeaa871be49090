// Helpers for the page's end-to-end flows: the program with the fake WeChat, a 980 x 680
// window, screenshots as test artefacts, and small loopback servers.
import { mkdir } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { repoDir, startTessaro, windowsPath } from './harness.mjs';

export const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');
/** Screenshots land here; the folder is not committed. */
export const screensDir = process.env.TESSARO_SCREENS_DIR ?? path.join(repoDir, 'build/e2e-artifacts/screens');

/** One stored instance record of instances.json. */
export function storedInstance(index, name, extra = {}) {
  return {
    id: `tq${index}`,
    name,
    index,
    bundle_id: `win${index}`,
    app_path: '',
    created_at: '2026-12-14 08:00',
    color: 'blue',
    badge_label: '',
    badge_mode: 'text',
    ...extra,
  };
}

/**
 * Starts the program with the fake WeChat as the saved WeChat and opens its page at 980 x 680.
 * @param {object} [options]
 * @param {object[]} [options.instances] stored instances (instances.json is left out when absent)
 * @param {string} [options.riskAck] the stored acknowledgement time ('' = never)
 * @param {Record<string, string|Buffer|object>} [options.appData] more files under APPDATA
 * @param {Record<string, string>} [options.env] variables inside Windows
 * @param {boolean} [options.withWeChat] save the fake WeChat's path (default true)
 */
export async function openTessaro({ instances, riskAck = '2026-12-01 10:00', appData = {}, env = {}, withWeChat = true } = {}) {
  const files = { ...appData };
  if (withWeChat) {
    files['com.ostrell.velmora/windows.json'] = `{\n  "wechat_path": ${JSON.stringify(windowsPath(fakeWeChat))}\n}`;
  }
  if (instances) {
    const next = instances.reduce((max, i) => Math.max(max, i.index + 1), 2);
    files['com.ostrell.velmora/instances.json'] = { next_index: next, instances, custom_colors: [], risk_ack_at: riskAck };
  }
  const app = await startTessaro({ appData: files, env });
  await app.page.setViewportSize({ width: 980, height: 680 });
  return app;
}

/** Waits until the first list load has ended (no skeleton cards). */
export async function listLoaded(page) {
  await page.waitForSelector('.list-page');
  await page.waitForFunction(() => !document.querySelector('.skeleton-card'));
}

/** Saves a screenshot of the whole window as build/e2e-artifacts/screens/<name>.png. */
export async function screenshot(page, name) {
  await mkdir(screensDir, { recursive: true });
  // Let transitions (toast, card lift) settle so the picture shows the resting state. This pause
  // only paces the picture; no assertion depends on it.
  await page.waitForTimeout(350);
  await page.screenshot({ path: path.join(screensDir, `${name}.png`) });
}

/** The card of the instance with this name. */
export function card(page, name) {
  return page.locator('.instance-card').filter({ has: page.locator('.card-name', { hasText: name }) });
}

/** Waits for a toast with exactly this text (an earlier toast may still be fading). */
export async function expectToast(page, text, timeout = 90_000) {
  await page.locator('.toast', { hasText: new RegExp(`^\\s*${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`) }).waitFor({ timeout });
}

/**
 * Starts keeping every toast text the page shows from now on, so a test can check afterwards,
 * once a later sign has come, that no other toast appeared meanwhile.
 * @returns {Promise<() => Promise<string[]>>} reads the texts seen so far, in order
 */
export async function recordToasts(page) {
  await page.evaluate(() => {
    const seen = (window.__seenToasts = []);
    const last = new WeakMap();
    const look = (keep) => {
      for (const toast of document.querySelectorAll('.toast')) {
        const text = toast.textContent.trim();
        if (text && last.get(toast) !== text) {
          last.set(toast, text);
          if (keep) seen.push(text);
        }
      }
    };
    look(false); // a toast already up (perhaps fading) is not one of these
    new MutationObserver(() => look(true)).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  return () => page.evaluate(() => [...window.__seenToasts]);
}

/** The command a bridge request carries ('?' when unreadable); null for any other request. */
function bridgeCommand(request) {
  if (!request.url().includes('/__tessaro/ipc')) return null;
  try {
    return JSON.parse(request.postData() ?? '{}').cmd;
  } catch {
    return '?';
  }
}

/**
 * Resolves once the page has reloaded its list after `cmd` was answered: the first list_instances
 * the page sends after that answer, answered in turn. Set it up before the action that sends cmd.
 */
export function listReloadAfter(page, cmd) {
  return new Promise((resolve) => {
    let answered = false;
    const onResponse = (response) => {
      if (bridgeCommand(response.request()) === cmd) answered = true;
    };
    const onRequest = (request) => {
      if (!answered || bridgeCommand(request) !== 'list_instances') return;
      page.off('response', onResponse);
      page.off('request', onRequest);
      resolve(request.response());
    };
    page.on('response', onResponse);
    page.on('request', onRequest);
  });
}

/**
 * Keeps the commands the page sends to the host from now on, in order.
 * @returns {{cmds: string[], settled: () => Promise<string[]>}} settled() makes one more call
 *   through the page's bridge and, once it is answered, gives the commands sent before it: a
 *   command an earlier action would have sent is among them by then.
 */
export function recordCommands(page) {
  const cmds = [];
  page.on('request', (request) => {
    const cmd = bridgeCommand(request);
    if (cmd !== null) cmds.push(cmd);
  });
  const settled = async () => {
    await page.evaluate(() => window.__TESSARO__.invoke('plugin:app|version', {}));
    const upTo = cmds.lastIndexOf('plugin:app|version');
    return cmds.slice(0, upTo === -1 ? cmds.length : upTo);
  };
  return { cmds, settled };
}

/**
 * A loopback report server: answers every POST to /api/log/report with success and keeps
 * the decoded forms.
 */
export async function startReportServer() {
  const reports = [];
  const waiters = [];
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (c) => chunks.push(c));
    request.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      if (request.method === 'POST' && request.url === '/api/log/report') {
        const form = Object.fromEntries(new URLSearchParams(body));
        reports.push({ contentType: request.headers['content-type'], form });
        for (const w of waiters.splice(0)) w();
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end('{"code":1,"msg":"ok","data":null}');
      } else {
        response.writeHead(404);
        response.end();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    reports,
    /** Resolves with the first report that matches. */
    async waitFor(match, ms = 90_000) {
      const end = Date.now() + ms;
      for (;;) {
        const found = reports.find((r) => match(r.form));
        if (found) return found;
        if (Date.now() > end) throw new Error(`no matching report among ${JSON.stringify(reports)}`);
        await new Promise((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, 250);
        });
      }
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
