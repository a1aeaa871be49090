// Deleting from the settings dialog: without chat data, and with the chat data ticked.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { card, listLoaded, openTessaro, screenshot, storedInstance, expectToast } from '../pageFlows.mjs';

let app;
let profile;
before(async () => {
  app = await openTessaro({ instances: [storedInstance(15, '工作'), storedInstance(16, '小号', { color: 'red' })] });
  // A profile in which an account has signed in.
  profile = path.join(app.userProfileLinuxPath, '.tessaro', 'profiles', 'tq15');
  await mkdir(path.join(profile, 'AppData', 'Roaming', 'Tencent', 'xwechat', 'login', 'wxid_test'), { recursive: true });
  await listLoaded(app.page);
});
after(() => app?.stop());

async function openDelete(page, name) {
  await card(page, name).getByRole('button', { name: '设置' }).click();
  await page.getByRole('button', { name: '删除', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: '删除分身' });
  await dialog.waitFor();
  return dialog;
}

async function storedNames() {
  const store = JSON.parse(await readFile(path.join(app.dataDirLinuxPath, 'instances.json'), 'utf8'));
  return store.instances.map((i) => i.name);
}

test('an instance without an account and without data: no checkbox, deleteData false', async () => {
  const { page } = app;
  await card(page, '工作').locator('.info-line', { hasText: '已登录过微信号' }).waitFor();
  const dialog = await openDelete(page, '小号');
  assert.equal(await dialog.locator('.head-body').textContent(), '删掉后这个分身就没了，需要时可以重新建一个。');
  assert.equal(await dialog.locator('.confirm-data').count(), 0);
  assert.equal(await dialog.locator('.target-note').textContent(), '没登录过微信号');
  await screenshot(page, 'delete-confirm-plain');
  await dialog.getByRole('button', { name: '删除' }).click();
  await expectToast(page, '已删除「小号」');
  await card(page, '小号').waitFor({ state: 'detached' });
  assert.deepEqual(await storedNames(), ['工作']);
});

test('a signed-in instance with the chat data ticked: the frame turns red, the profile goes', async () => {
  const { page } = app;
  const dialog = await openDelete(page, '工作');
  assert.equal(await dialog.locator('.head-body').textContent(), '默认只删这个分身的程序，这个号的聊天记录还留在电脑上。');
  await dialog.getByText('同时删除聊天记录').click();
  assert.match(await dialog.locator('.confirm-data').getAttribute('class'), /\bon\b/);
  await screenshot(page, 'delete-confirm-data');
  await dialog.getByRole('button', { name: '删除' }).click();
  await expectToast(page, '已删除「工作」和它的本地数据');
  await page.getByText('还没有微信分身').waitFor();
  assert.deepEqual(await storedNames(), []);
  assert.equal(existsSync(profile), false);
});
