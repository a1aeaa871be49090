// The create and settings dialogs, driven as a person would: several instances at once with
// their desktop shortcuts; renaming and re-icon with the live preview and the unsaved-changes
// prompt. The real program under Wine with the fake WeChat answers every command.
import assert from 'node:assert/strict';
import { readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { afterEach, beforeEach, test } from 'node:test';
import { wineEnv } from '../harness.mjs';
import { card, listLoaded, listReloadAfter, openTessaro, recordCommands, screenshot, screensDir, storedInstance } from '../pageFlows.mjs';

// The prefix's user desktop, where the program puts shortcuts (the prefix's Shell Folders point
// there, never at the Linux home). No other end-to-end flow writes shortcuts; these flows remove
// theirs before and after so a left-over file never looks like a foreign one.
const shortcutNames = ['工作号', '个人号', '店铺号', '公司号'];
async function desktopDir() {
  const users = path.join(wineEnv().WINEPREFIX, 'drive_c/users');
  const user = (await readdir(users)).find((name) => name !== 'Public');
  return path.join(users, user, 'Desktop');
}
async function removeShortcuts() {
  const desktop = await desktopDir();
  await Promise.all(shortcutNames.map((name) => rm(path.join(desktop, `${name}.lnk`), { force: true })));
}
/** The instance id a desktop shortcut launches, from the UTF-16 text of its arguments; null when absent. */
async function shortcutTarget(name) {
  let bytes;
  try {
    bytes = await readFile(path.join(await desktopDir(), `${name}.lnk`));
  } catch {
    return null;
  }
  // The text may start at an odd offset: look at both alignments.
  const text = bytes.toString('utf16le') + bytes.subarray(1).toString('utf16le');
  return /--launch (tq\d+)/.exec(text)?.[1] ?? '';
}

/** Waits for a toast with exactly this text (an earlier toast may still be fading). */
async function expectToast(page, text) {
  await page.waitForFunction((want) => document.querySelector('.toast')?.textContent.trim() === want, text);
}

/** Starts the program with an empty store and opens the create dialog from the list. */
async function openCreateDialog() {
  app = await openTessaro({ instances: [] });
  await listLoaded(app.page);
  await app.page.getByRole('button', { name: '新建分身' }).click();
  const dialog = app.page.getByRole('dialog', { name: '新建微信分身' });
  return { page: app.page, dialog, names: dialog.locator('.draft-name') };
}

let app;
beforeEach(removeShortcuts);
afterEach(async () => {
  await app?.stop();
  app = undefined;
  await removeShortcuts();
});

async function readStore() {
  return JSON.parse(await readFile(path.join(app.dataDirLinuxPath, 'instances.json'), 'utf8'));
}

async function storedInstances() {
  const { instances } = await readStore();
  return instances.map(({ id, name, color, badge_label, badge_mode }) => ({ id, name, color, badge_label, badge_mode }));
}

// The colour of the preview's badge, read back from the image the page shows: the badge sits
// at 78 % of the width, a little left of its centre so the label's strokes are missed.
function badgePixel(image) {
  return image.evaluate(async (img) => {
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const c = Math.round(img.naturalWidth * 0.78);
    return Array.from(ctx.getImageData(c - Math.round(img.naturalWidth * 0.12), c, 1, 1).data);
  });
}

const isRed = ([r, g, b]) => r > 200 && g < 110 && b < 110;

/** Waits until the image shows another picture than `before`. */
async function nextPreview(image, before) {
  await image.page().waitForFunction(
    ([el, old]) => el.getAttribute('src')?.startsWith('data:image/png') && el.getAttribute('src') !== old,
    [await image.elementHandle(), before],
  );
  return image.getAttribute('src');
}

test('several instances are created in one go, each with its desktop shortcut', { timeout: 180_000 }, async () => {
  const { page, dialog, names } = await openCreateDialog();
  assert.equal(await names.first().inputValue(), '工作号');

  // Enter in the last name field adds the next row and moves there.
  await names.first().press('Enter');
  await page.keyboard.press('Enter');
  assert.deepEqual(await names.evaluateAll((fields) => fields.map((f) => f.value)), ['工作号', '个人号', '店铺号']);
  assert.equal(await names.nth(2).evaluate((f) => f === document.activeElement), true);
  await dialog.locator('.draft-badge').nth(1).pressSequentially('a b c');
  assert.equal(await dialog.locator('.draft-badge').nth(1).inputValue(), 'ab');
  await dialog.locator('.draft-row').nth(2).getByTitle('red').click();
  // The system colour picker's choice becomes the row's colour and a dot of the user's own.
  await dialog.locator('.draft-row').first().getByLabel('自定义颜色').fill('#8b5cf6');
  await dialog.locator('.draft-row').nth(1).getByTitle('#8B5CF6').waitFor();
  assert.equal(await dialog.locator('.draft-row').first().locator('.dot.active').getAttribute('title'), '#8B5CF6');
  assert.equal(await dialog.getByLabel('同时在桌面放一个快捷方式').isChecked(), true);
  // Every row gets its drawn preview.
  await dialog.getByAltText('图标预览').nth(2).waitFor();
  assert.ok(isRed(await badgePixel(dialog.locator('.draft-row').nth(2).getByAltText('图标预览'))));
  await screenshot(page, 'create-dialog');

  // The first creation is held until the mask has been seen and pictured.
  let releaseFirst;
  const firstReleased = new Promise((resolve) => (releaseFirst = resolve));
  await page.route('**/__tessaro/ipc', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').cmd === 'create_instance') await firstReleased;
    await route.continue();
  });
  await dialog.getByRole('button', { name: '创建 3 个' }).click();
  // The rows go one by one under the mask, which tells where the batch is.
  const progress = page.locator('.progress-text');
  await progress.filter({ hasText: /^第 1 个 \/ 共 3 个 · 准备中…$/ }).waitFor();
  await page.screenshot({ path: path.join(screensDir, 'create-progress.png') });
  releaseFirst();
  await expectToast(page, '已创建 3 个分身');
  await page.unroute('**/__tessaro/ipc');
  for (const name of ['工作号', '个人号', '店铺号']) await card(page, name).waitFor();
  assert.deepEqual(await storedInstances(), [
    { id: 'tq2', name: '工作号', color: '#8B5CF6', badge_label: '', badge_mode: 'text' },
    { id: 'tq3', name: '个人号', color: 'green', badge_label: 'ab', badge_mode: 'text' },
    { id: 'tq4', name: '店铺号', color: 'red', badge_label: '', badge_mode: 'text' },
  ]);
  assert.deepEqual((await readStore()).custom_colors, ['#8B5CF6']);
  await screenshot(page, 'create-done');
  assert.deepEqual(
    await Promise.all(['工作号', '个人号', '店铺号'].map(shortcutTarget)),
    ['tq2', 'tq3', 'tq4'],
  );

  // The shortcut each row asked for is there: the settings say so.
  await card(page, '个人号').getByRole('button', { name: '设置' }).click();
  const settings = page.getByRole('dialog', { name: '个人号 的设置' });
  await settings.locator('.tag', { hasText: '已创建' }).waitFor();
  assert.equal(await settings.getByRole('button', { name: '重新创建' }).isVisible(), true);
});

test('a shortcut refused for a foreign desktop file still leaves the batch created', { timeout: 120_000 }, async () => {
  const foreign = path.join(await desktopDir(), '个人号.lnk');
  await writeFile(foreign, 'not a shortcut of ours');
  const { page, dialog, names } = await openCreateDialog();
  await names.first().press('Enter');
  await names.nth(1).press('Control+Enter');
  await expectToast(
    page,
    '分身建好了，但桌面快捷方式没放成，可以到分身「设置」里重新创建。' +
      '「个人号」：桌面上已经有一个叫「个人号」的快捷方式，不是Tessaro放的，没有覆盖它。可以先把它改个名再试',
  );
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual((await storedInstances()).map((i) => i.name), ['工作号', '个人号']);
  assert.equal(await shortcutTarget('工作号'), 'tq2');
  assert.equal(await readFile(foreign, 'utf8'), 'not a shortcut of ours');
});

test('a batch with a bad row stays in the dialog and sends nothing; keys of a composition do nothing', { timeout: 120_000 }, async () => {
  const { page, dialog, names } = await openCreateDialog();
  const commands = recordCommands(page);
  await names.first().press('Enter');
  // An input method's composition: Enter belongs to it, and the text counts once committed.
  await names.nth(1).fill('');
  const ime = await page.context().newCDPSession(page);
  await ime.send('Input.imeSetComposition', { text: 'gongzuo', selectionStart: 7, selectionEnd: 7 });
  await page.keyboard.press('Enter');
  await ime.send('Input.insertText', { text: '工作号' });
  assert.equal(await names.count(), 2);
  assert.equal(await names.nth(1).inputValue(), '工作号');
  await names.nth(1).press('Control+Enter');
  assert.equal(await dialog.locator('.create-error').textContent(), '第 2 行「工作号」：这一批里名字重复了');
  await screenshot(page, 'create-dialog-error');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  // Once a later call has been answered, a creation sent by the refused batch would show.
  assert.ok(!(await commands.settled()).includes('create_instance'), commands.cmds.join());
  assert.deepEqual(await storedInstances(), []);
});

test('rename and re-icon: live preview, the unsaved-changes prompt, then one save', { timeout: 180_000 }, async () => {
  app = await openTessaro({
    instances: [storedInstance(2, '工作号', { color: 'blue' }), storedInstance(3, '个人号', { color: 'green' })],
  });
  const { page } = app;
  await listLoaded(page);
  await card(page, '工作号').getByRole('button', { name: '设置' }).click();
  const settings = page.getByRole('dialog', { name: '工作号 的设置' });
  const preview = settings.getByAltText('图标预览');
  await preview.waitFor();
  let shown = await preview.getAttribute('src');
  assert.ok(!isRed(await badgePixel(preview)));

  // The shortcut button works beside the dialog, which stays open.
  await settings.getByRole('button', { name: '创建快捷方式' }).click();
  await expectToast(page, '已在桌面放好「工作号」的快捷方式');
  await settings.locator('.tag', { hasText: '已创建' }).waitFor();
  await settings.getByText('桌面快捷方式会跟着改名，登录状态和聊天记录不受影响').waitFor();
  assert.equal(await shortcutTarget('工作号'), 'tq2');

  // A colour shows at once in the preview.
  await settings.getByTitle('red', { exact: true }).click();
  shown = await nextPreview(preview, shown);
  assert.ok(isRed(await badgePixel(preview)));

  // Another instance's name is refused as typed; a new first character redraws the preview.
  const nameField = settings.getByLabel('名称');
  await nameField.fill('个人号');
  await settings.getByText('已经有同名分身了').waitFor();
  assert.equal(await settings.getByRole('button', { name: '保存', exact: true }).isDisabled(), true);
  await nameField.fill('公司号');
  shown = await nextPreview(preview, shown);
  await screenshot(page, 'settings-dialog');

  // Closing asks first and lists the changes; going back keeps the edits.
  await settings.getByRole('button', { name: '关闭', exact: true }).last().click();
  const prompt = page.getByRole('dialog', { name: '还有修改没保存' });
  await prompt.waitFor();
  assert.deepEqual(await prompt.locator('.change').allTextContents(), ['名称工作号 → 公司号', '角标颜色→']);
  await screenshot(page, 'unsaved-changes');
  await prompt.getByRole('button', { name: '继续修改' }).click();
  await prompt.waitFor({ state: 'detached' });
  assert.equal(await nameField.inputValue(), '公司号');

  await page.keyboard.press('Escape');
  // The toast comes before the save's last list reload; settings opened before that reload lands
  // would start from the old colour and count the new one as an unsaved change.
  const reloaded = listReloadAfter(page, 'set_instance_icon');
  await prompt.getByRole('button', { name: '保存', exact: true }).click();
  await expectToast(page, '「工作号」已改名为「公司号」，图标也换好了');
  await reloaded;
  await card(page, '公司号').waitFor();
  assert.deepEqual((await storedInstances())[0], { id: 'tq2', name: '公司号', color: 'red', badge_label: '', badge_mode: 'text' });

  // The shortcut followed the name.
  assert.deepEqual([await shortcutTarget('公司号'), await shortcutTarget('工作号')], ['tq2', null]);
  await card(page, '公司号').getByRole('button', { name: '设置' }).click();
  await page.getByRole('dialog', { name: '公司号 的设置' }).locator('.tag', { hasText: '已创建' }).waitFor();
  await page.keyboard.press('Escape');

  // "不保存" drops a pending change.
  await card(page, '个人号').getByRole('button', { name: '设置' }).click();
  const other = page.getByRole('dialog', { name: '个人号 的设置' });
  await other.getByTitle('不加角标').click();
  const commands = recordCommands(page);
  await page.keyboard.press('Escape');
  assert.deepEqual(await prompt.locator('.change').allTextContents(), ['角标显示 → 不显示']);
  await prompt.getByRole('button', { name: '不保存' }).click();
  await other.waitFor({ state: 'detached' });
  const sent = await commands.settled();
  assert.ok(!sent.includes('set_instance_icon') && !sent.includes('rename_instance'), sent.join());
  assert.equal((await storedInstances())[1].badge_mode, 'text');
});
