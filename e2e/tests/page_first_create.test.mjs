// First creation: the empty list, the create dialog, the one-time risk notice, then the card.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { card, listLoaded, openTessaro, screenshot, startReportServer, expectToast } from '../pageFlows.mjs';

let app;
let reports;
before(async () => {
  reports = await startReportServer();
  app = await openTessaro({ env: { TESSARO_REPORT_BASE: reports.base } });
  await listLoaded(app.page);
});
after(async () => {
  await app?.stop();
  await reports?.close();
});

test('the empty list offers the first creation', async () => {
  const { page } = app;
  await page.getByText('还没有微信分身').waitFor();
  assert.equal(await page.getByRole('button', { name: '新建分身' }).isEnabled(), true);
  await screenshot(page, 'list-empty');
});

test('creating asks for the risk notice first and creates after it is acknowledged', async () => {
  const { page } = app;
  await page.getByRole('button', { name: '创建第一个' }).click();
  const name = page.locator('.draft-name').first();
  await name.fill('工作号');
  // Shortcuts are their own flow; keep the desktop out of this one.
  await page.getByText('同时在桌面放一个快捷方式').click();
  await screenshot(page, 'create-dialog');
  await page.getByRole('button', { name: '开始创建' }).click();

  const notice = page.getByRole('dialog', { name: '创建分身前，请先知晓这几点' });
  await notice.waitFor();
  const confirm = notice.getByRole('button', { name: '我知道了，继续创建' });
  assert.equal(await confirm.isEnabled(), false);
  await screenshot(page, 'risk-notice-create');
  await notice.getByText('我已阅读并知晓上述风险，同意由本人自行承担').click();
  assert.equal(await confirm.isEnabled(), true);
  await confirm.click();

  await expectToast(page, '已创建「工作号」');
  await card(page, '工作号').waitFor();
  assert.equal(await card(page, '工作号').locator('.tag').textContent(), '未打开');
  await screenshot(page, 'list-one-instance');

  const store = JSON.parse(await readFile(path.join(app.dataDirLinuxPath, 'instances.json'), 'utf8'));
  assert.notEqual(store.risk_ack_at, '');
  assert.deepEqual(
    store.instances.map((i) => i.name),
    ['工作号'],
  );
  const ack = await reports.waitFor((form) => form.action === '风险告知确认');
  assert.match(ack.form.content, /首次创建分身前/);
});

test('once acknowledged, the next creation goes straight ahead', async () => {
  const { page } = app;
  await page.getByRole('button', { name: '新建分身' }).click();
  await page.locator('.draft-name').first().fill('个人号');
  await page.getByRole('button', { name: '开始创建' }).click();
  // The shortcut box stays as the user left it for the page's life: still unticked.
  await expectToast(page, '已创建「个人号」');
  await card(page, '个人号').waitFor();
  assert.equal(await page.getByRole('dialog', { name: '创建分身前，请先知晓这几点' }).count(), 0);
});
