// Pointing the program at Weixin.exe from the banner. The system's file dialog cannot be
// driven here, so its answer is given on the bridge; the rest is the real program.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { repoDir, waitFor, windowsPath } from '../harness.mjs';
import { expectToast, fakeWeChat, listLoaded, openTessaro, recordToasts, screenshot, storedInstance } from '../pageFlows.mjs';

let app;
let picked = null;
const opened = [];
const dialogOptions = [];

before(async () => {
  app = await openTessaro({ withWeChat: false, instances: [storedInstance(2, '工作', { color: 'orange' })] });
  const { page } = app;
  await page.route('**/__tessaro/ipc', async (route) => {
    const { cmd, args } = JSON.parse(route.request().postData() ?? '{}');
    const reply = (value) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value }) });
    if (cmd === 'plugin:dialog|open') {
      dialogOptions.push(args.options);
      return reply(picked);
    }
    if (cmd === 'plugin:opener|open_url') {
      opened.push(args.url);
      return reply(null);
    }
    return route.continue();
  });
  await listLoaded(page);
});
after(() => app?.stop());

test('the download button hands WeChat’s site to the URL opener', async () => {
  const { page } = app;
  await page.getByRole('button', { name: '去微信官网下载' }).click();
  await waitFor(() => opened.length > 0, 'the URL opener call');
  assert.equal(opened.length, 1);
  assert.match(opened[0], /^https:\/\/[^/]*weixin\.qq\.com\//);
  assert.equal(page.url().includes('weixin'), false);
});

test('cancelling the dialog changes nothing; a file that is not WeChat is refused', async () => {
  const { page } = app;
  const choose = page.getByRole('button', { name: '手动选择 Weixin.exe' });
  picked = null;
  const toasts = await recordToasts(page);
  await choose.click();
  await waitFor(() => dialogOptions.length > 0, 'the file dialog call');
  assert.deepEqual(dialogOptions[0], {
    title: '选择微信主程序 Weixin.exe',
    multiple: false,
    directory: false,
    filters: [{ name: '微信主程序', extensions: ['exe'] }],
  });
  picked = windowsPath(path.join(repoDir, 'README.md'));
  await choose.click();
  await expectToast(page, '选的不是微信主程序，请选微信安装目录里的 Weixin.exe');
  // The refusal came after the cancel was handled: the cancel showed no toast of its own.
  assert.deepEqual(await toasts(), ['选的不是微信主程序，请选微信安装目录里的 Weixin.exe']);
  assert.equal(dialogOptions.length, 2);
});

test('choosing the fake Weixin.exe finds WeChat; the banner goes and the card gets its icon', async () => {
  const { page } = app;
  picked = windowsPath(fakeWeChat);
  await page.getByRole('button', { name: '手动选择 Weixin.exe' }).click();
  await expectToast(page, '已找到微信 4.0.3.22');
  await page.locator('.banner').waitFor({ state: 'detached' });
  assert.equal(await page.getByRole('button', { name: '新建分身' }).isEnabled(), true);
  await page.locator('.instance-card img.icon-img').waitFor({ timeout: 90_000 });
  await screenshot(page, 'list-wechat-found');
});
