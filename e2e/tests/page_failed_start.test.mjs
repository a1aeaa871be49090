// A start whose environment call fails once: the page recovers on its own polling, and the
// first creation still asks for the one-time risk notice.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { listLoaded, openTessaro, recordCommands, screenshot, startReportServer } from '../pageFlows.mjs';

let app;
let reports;
after(async () => {
  await app?.stop();
  await reports?.close();
});

test('after a failed start the polling brings the environment back and creating asks for the risk notice', async () => {
  // The start-up failure is reported; keep that report on this machine.
  reports = await startReportServer();
  app = await openTessaro({ env: { TESSARO_REPORT_BASE: reports.base } });
  const { page } = app;
  const html = page.locator('html');
  assert.equal(await html.getAttribute('translate'), 'no');
  assert.equal(await page.locator('meta[name="google"]').getAttribute('content'), 'notranslate');

  let failed = false;
  await page.route('**/__tessaro/ipc', async (route) => {
    const { cmd } = JSON.parse(route.request().postData() ?? '{}');
    if (cmd !== 'get_env_status' || failed) return route.continue();
    failed = true;
    const body = JSON.stringify({ ok: false, error: '读取环境失败：设备未就绪' });
    return route.fulfill({ status: 200, contentType: 'application/json', body });
  });
  await page.goto(new URL('/index.html', page.url()).href);
  const failure = page.getByRole('dialog', { name: '读不出分身列表' });
  await failure.waitFor();
  await failure.getByRole('button', { name: '关闭', exact: true }).last().click();
  await listLoaded(page);

  // The next poll ticks load the environment again, which enables creating.
  const create = page.getByRole('button', { name: '创建第一个' });
  await page.waitForFunction(() =>
    [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '创建第一个' && !b.disabled),
  );
  await create.click();
  await page.locator('.draft-name').first().fill('工作号');
  await page.getByRole('button', { name: '开始创建' }).click();
  const notice = page.getByRole('dialog', { name: '创建分身前，请先知晓这几点' });
  await notice.waitFor();
  await screenshot(page, 'risk-notice-after-failed-start');
  const commands = recordCommands(page);
  await notice.getByRole('button', { name: '暂不创建' }).click();
  await notice.waitFor({ state: 'detached' });
  // Once a later call has been answered, an acknowledgement or a creation sent by the refusal would show.
  const sent = await commands.settled();
  assert.ok(!sent.includes('create_instance') && !sent.includes('ack_risk_notice'), sent.join());
  assert.equal(await page.locator('.instance-card').count(), 0);
});
