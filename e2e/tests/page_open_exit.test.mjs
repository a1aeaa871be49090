// Opening and exiting one instance from its card, against the fake WeChat. The ids are this
// file's own: the end-to-end files run at once in one Wine, where an instance's watcher mutex
// is shared.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { card, listLoaded, openTessaro, screenshot, storedInstance, expectToast } from '../pageFlows.mjs';

let app;
before(async () => {
  app = await openTessaro({ instances: [storedInstance(12, '工作'), storedInstance(13, '个人', { color: 'green' })] });
  await listLoaded(app.page);
});
after(() => app?.stop());

test('the list shows both instances with their icons', async () => {
  const { page } = app;
  await page.locator('.list-stat', { hasText: '2 个 · 0 个运行中' }).waitFor();
  await page.locator('.instance-card img.icon-img').nth(1).waitFor({ timeout: 90_000 });
  await screenshot(page, 'list-two-instances');
});

test('打开 starts the instance; its card then shows 运行中 and 退出', async () => {
  const { page } = app;
  const work = card(page, '工作');
  await work.getByRole('button', { name: '打开' }).click();
  await expectToast(page, '正在打开「工作」');
  await work.locator('.tag', { hasText: '运行中' }).waitFor();
  await work.getByRole('button', { name: '退出' }).waitFor();
  await page.locator('.list-stat', { hasText: '2 个 · 1 个运行中' }).waitFor();
  await work.getByRole('button', { name: '退出' }).hover();
  await screenshot(page, 'list-running-tooltip');
});

test('退出 ends it again', async () => {
  const { page } = app;
  const work = card(page, '工作');
  await work.getByRole('button', { name: '退出' }).click();
  await expectToast(page, '已退出「工作」');
  await work.locator('.tag', { hasText: '未打开' }).waitFor();
  assert.equal(await work.getByRole('button', { name: '打开' }).isEnabled(), true);
});
