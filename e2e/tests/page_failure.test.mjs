// A failure that opens the failure dialog, reaches a loopback report server, and the support
// dialog's copy texts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { waitFor } from '../harness.mjs';
import { card, listLoaded, openTessaro, recordCommands, screenshot, startReportServer, storedInstance, expectToast } from '../pageFlows.mjs';

let app;
let reports;
before(async () => {
  reports = await startReportServer();
  app = await openTessaro({
    instances: [storedInstance(14, '工作')],
    // The fake WeChat ends at once, so the start fails with its explanation.
    env: { TESSARO_REPORT_BASE: reports.base, FAKE_WECHAT_MODE: 'exit' },
  });
  await app.page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await listLoaded(app.page);
});
after(async () => {
  await app?.stop();
  await reports?.close();
});

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
// A copy is seen by the clipboard leaving a mark put there before it.
const mark = '（复制之前）';
const markClipboard = (page) => page.evaluate((text) => navigator.clipboard.writeText(text), mark);
const copied = (page) => waitFor(async () => ((text) => text !== mark && text)(await clipboard(page)), 'the copied text');

test('the support dialog from the side bar copies only the summary', async () => {
  const { page } = app;
  await page.locator('.sidebar').getByRole('button', { name: '联系客服' }).click();
  const dialog = page.getByRole('dialog', { name: '联系客服' });
  await dialog.waitFor();
  await screenshot(page, 'service-dialog');
  await markClipboard(page);
  await dialog.getByRole('button', { name: '复制诊断信息' }).click();
  await expectToast(page, '诊断信息已复制');
  assert.match(await copied(page), /^客户端：v0\.4\.16 · windows\n官方微信：[^\n]+\n分身数量：1$/);
  // The dialog is complete by now; without a failure it carries none.
  assert.equal(await dialog.getByText('已带本次失败').count(), 0);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
});

test('a failed start opens the failure dialog, which collects, reports and copies the diagnostic', async () => {
  const { page } = app;
  const commands = recordCommands(page);
  await card(page, '工作').getByRole('button', { name: '打开' }).click();
  const dialog = page.getByRole('dialog', { name: '打开「工作」失败' });
  await dialog.waitFor({ timeout: 60_000 });
  await dialog.getByText('已自动同步给客服 · 含系统版本 · 微信版本').waitFor();
  const report = await reports.waitFor((form) => form.action === '打开分身「工作」');
  assert.equal(report.contentType, 'application/x-www-form-urlencoded');
  const shown = (await dialog.locator('.diag-box').textContent()).trim();
  assert.equal(report.form.content.trim(), shown);
  assert.notEqual(report.form.error, '');
  await screenshot(page, 'failure-dialog');

  await markClipboard(page);
  await dialog.getByRole('button', { name: '复制诊断信息' }).click();
  await dialog.getByRole('button', { name: '已复制' }).waitFor();
  assert.equal((await copied(page)).trim(), shown);
  await dialog.getByText('已复制。点右边「联系客服」扫码加上，直接粘贴给客服就行。').waitFor();
  await screenshot(page, 'failure-dialog-copied');

  await dialog.getByRole('button', { name: '联系客服' }).click();
  const service = page.getByRole('dialog', { name: '联系客服' });
  await service.getByText('已带本次失败').waitFor();
  await service.getByText('本次失败的详细信息（复制时会一起带上）').waitFor();
  await screenshot(page, 'service-dialog-with-failure');
  await markClipboard(page);
  await service.getByRole('button', { name: '复制诊断信息' }).click();
  await expectToast(page, '诊断信息已复制');
  const both = await copied(page);
  assert.match(both, /^客户端：v0\.4\.16 · windows\n/);
  assert.ok(both.endsWith(`\n\n${report.form.content.trim()}`), both);

  // Escape closes the support dialog first, then the failure dialog.
  await page.keyboard.press('Escape');
  await service.waitFor({ state: 'detached' });
  assert.equal(await dialog.isVisible(), true);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  // Every step since the failure has been answered: one report was sent for it, and one arrived.
  assert.equal((await commands.settled()).filter((cmd) => cmd === 'report_failure').length, 1);
  assert.equal(reports.reports.filter((r) => r.form.action === '打开分身「工作」').length, 1);
});
