// Screens that the other flows do not reach: the loading skeleton, the WeChat banner, the
// start-up risk notice, the me page, the update dialog and the progress mask. Calls are
// held or answered on their way to the host where a screen only shows while one runs: a held
// call goes on only when the test opens its gate, after it has seen the screen.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { card, listLoaded, openTessaro, screenshot, storedInstance } from '../pageFlows.mjs';

const running = [];
after(() => Promise.all(running.map((app) => app.stop())));

async function start(options) {
  const app = await openTessaro(options);
  running.push(app);
  return app;
}

/** Reloads the page with some bridge calls held back or answered here. */
async function reloadWith(page, handlers) {
  await page.route('**/__tessaro/ipc', async (route) => {
    const { cmd } = JSON.parse(route.request().postData() ?? '{}');
    const handler = handlers[cmd];
    if (!handler) return route.continue();
    return handler(route);
  });
  await page.goto(new URL('/index.html', page.url()).href);
}

/** Holds every call of a command until open() is called; later calls go straight through. */
function gate() {
  let open;
  const opened = new Promise((resolve) => (open = resolve));
  return {
    open,
    handler: async (route) => {
      await opened;
      await route.continue().catch(() => {});
    },
  };
}
const answer = (value) => (route) =>
  route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value }) });

test('skeleton cards while the list loads, then the cards', async () => {
  const { page } = await start({ instances: [storedInstance(2, '工作')] });
  const list = gate();
  await reloadWith(page, { list_instances: list.handler, risk_notice_status: answer('2026-12-01 10:00') });
  await page.locator('.skeleton-card').first().waitFor();
  assert.equal(await page.locator('.skeleton-card').count(), 2);
  assert.equal(await page.getByRole('button', { name: '新建分身' }).isEnabled(), false);
  await screenshot(page, 'list-loading');
  list.open();
  await listLoaded(page);
  await card(page, '工作').waitFor();
});

test('without WeChat: the banner with its two actions', async () => {
  const { page } = await start({ withWeChat: false, instances: [storedInstance(2, '工作', { color: 'orange' })] });
  await reloadWith(page, { risk_notice_status: answer('2026-12-01 10:00') });
  await page.getByRole('button', { name: '手动选择 Weixin.exe' }).waitFor();
  await listLoaded(page);
  assert.equal(await page.getByRole('button', { name: '新建分身' }).isEnabled(), false);
  await screenshot(page, 'list-no-wechat');
});

test('the start-up risk notice for a user with instances', async () => {
  const { page } = await start({ instances: [storedInstance(2, '工作')], riskAck: '' });
  const notice = page.getByRole('dialog', { name: '使用前，请先知晓这几点' });
  await notice.waitFor();
  await screenshot(page, 'risk-notice-startup');
  await notice.getByRole('button', { name: '稍后再看' }).click();
  await notice.waitFor({ state: 'detached' });
});

test('the me page, the update dialog and the progress mask', async () => {
  const { page } = await start({ instances: [storedInstance(2, '工作'), storedInstance(3, '个人', { color: 'green' })] });
  const deletion = gate();
  await reloadWith(page, {
    risk_notice_status: answer('2026-12-01 10:00'),
    // The updater runs as native jobs that the bridge polls: the check finds 0.4.17, the
    // download never ends, so the dialog stays installing.
    'plugin:updater|check': answer({ job: 1 }),
    'plugin:updater|download_and_install': answer({ job: 2 }),
    'plugin:updater|poll': async (route) => {
      const { args } = JSON.parse(route.request().postData());
      const found = { rid: 1, version: '0.4.17', currentVersion: '0.4.16', body: '· 修复了打开分身偶尔失败的问题\n· 删除时可以选择保留聊天记录', date: null };
      return answer(args.job === 1 ? { done: true, ok: true, value: found, events: [] } : { done: false, events: [] })(route);
    },
    'plugin:updater|close': answer(null),
    delete_instance: deletion.handler,
  });
  const update = page.getByRole('dialog', { name: '发现新版本 0.4.17' });
  await update.waitFor();
  await screenshot(page, 'update-dialog');
  await update.getByRole('button', { name: '立即更新' }).click();
  await update.getByRole('button', { name: '更新中…' }).waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await update.isVisible(), true);
  await screenshot(page, 'update-dialog-installing');
  await page.reload();

  await page.getByRole('dialog', { name: '发现新版本 0.4.17' }).getByRole('button', { name: '以后再说' }).click();
  await page.locator('.sidebar').getByRole('button', { name: '我的' }).click();
  await page.getByText('VERSION v0.4.16').waitFor();
  await screenshot(page, 'me-page');

  await page.locator('.sidebar').getByRole('button', { name: '分身管理' }).click();
  await card(page, '个人').getByRole('button', { name: '设置' }).click();
  await page.getByRole('button', { name: '删除', exact: true }).click();
  await page.getByRole('dialog', { name: '删除分身' }).getByRole('button', { name: '删除' }).click();
  await page.locator('.progress-mask').waitFor();
  await screenshot(page, 'progress-mask');
  deletion.open();
  await page.locator('.progress-mask').waitFor({ state: 'detached' });
});
