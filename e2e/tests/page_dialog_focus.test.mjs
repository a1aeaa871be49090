// Dialogs and the progress mask are modal for the keyboard too: opening one moves the focus into
// it, Tab and Shift+Tab stay inside, nothing behind it can be reached, and closing it gives the
// focus back to what opened it. Bridge calls are held on their way to the host where a screen
// only shows while one runs, and released once the test has seen what it waits for.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { card, expectToast, listLoaded, openTessaro, screenshot, storedInstance } from '../pageFlows.mjs';

let app;
let page;
// Calls of these commands wait (or fail) here until the test says so.
const held = new Map();
const failing = new Map();
before(async () => {
  // Never acknowledged, with an instance: the start-up risk notice opens first.
  app = await openTessaro({ instances: [storedInstance(2, '工作'), storedInstance(3, '个人', { color: 'green' })], riskAck: '' });
  ({ page } = app);
  await page.route('**/__tessaro/ipc', async (route) => {
    const { cmd } = JSON.parse(route.request().postData() ?? '{}');
    if (failing.has(cmd)) {
      const body = JSON.stringify({ ok: false, error: failing.get(cmd) });
      return route.fulfill({ status: 200, contentType: 'application/json', body });
    }
    const gate = held.get(cmd);
    if (gate) await gate.promise;
    return route.continue().catch(() => {});
  });
});
after(() => app?.stop());

function hold(cmd) {
  let release;
  const promise = new Promise((resolve) => (release = resolve));
  held.set(cmd, { promise });
  return () => {
    held.delete(cmd);
    release();
  };
}

/** Where the focus is: inside which of the given selectors (first match), or 'outside'. */
function focusIn(...selectors) {
  return page.evaluate((list) => {
    const active = document.activeElement;
    const inside = list.find((s) => active && active.closest(s));
    return inside ?? `outside (${active ? active.tagName + '.' + active.className : 'none'})`;
  }, selectors);
}

/** Presses key n times; after every press the focus must still be inside selector. */
async function pressStaysInside(key, n, selector) {
  for (let i = 1; i <= n; i++) {
    await page.keyboard.press(key);
    assert.equal(await focusIn(selector), selector, `${key} press ${i} left ${selector}`);
  }
}

test('the start-up risk notice holds the focus and shows a failed acknowledgement by its text', async () => {
  const notice = page.getByRole('dialog', { name: '使用前，请先知晓这几点' });
  await notice.waitFor();
  await page.waitForFunction(() => document.activeElement?.closest('.risk-dialog'));
  await pressStaysInside('Tab', 12, '.risk-dialog');
  await pressStaysInside('Shift+Tab', 12, '.risk-dialog');
  assert.equal(await page.locator('.sidebar').evaluate((e) => !!e.closest('[inert]')), true);

  failing.set('ack_risk_notice', '写入配置失败：拒绝访问。 (os error 5)');
  await notice.locator('.agree-input').focus();
  await page.keyboard.press('Space');
  await notice.getByRole('button', { name: '我知道了' }).click();
  await expectToast(page, '记录失败：写入配置失败：拒绝访问。 (os error 5)');
  await screenshot(page, 'risk-notice-error');
  failing.delete('ack_risk_notice');
  await page.keyboard.press('Escape');
  await notice.waitFor({ state: 'detached' });
  assert.equal(await page.locator('[inert]').count(), 0);
});

test('the create dialog takes the focus, keeps Tab inside, shows the colour picker focused and gives the focus back', async () => {
  await listLoaded(page);
  const create = page.getByRole('button', { name: '新建分身' });
  await page.waitForFunction(() =>
    [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '新建分身' && !b.disabled),
  );
  await create.focus();
  await page.keyboard.press('Enter');
  await page.locator('.create-dialog').waitFor();
  await page.waitForFunction(() => document.activeElement?.classList.contains('draft-name'));
  await screenshot(page, 'create-dialog-focus');
  await pressStaysInside('Tab', 25, '.create-dialog');
  await pressStaysInside('Shift+Tab', 25, '.create-dialog');

  // Tab on to the hidden colour picker: its dot shows the focus.
  let onPicker = false;
  for (let i = 0; i < 30 && !onPicker; i++) {
    await page.keyboard.press('Tab');
    onPicker = await page.evaluate(() => document.activeElement?.classList.contains('picker'));
  }
  assert.equal(onPicker, true);
  const ring = await page.evaluate(() => getComputedStyle(document.activeElement.closest('.dot-add')).boxShadow);
  assert.notEqual(ring, 'none');
  await screenshot(page, 'create-dialog-picker-focus');

  await page.keyboard.press('Escape');
  await page.locator('.create-dialog').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.textContent?.trim() === '新建分身');
});

test('the settings dialog and the progress mask of its save hold the focus; it comes back to 设置', async () => {
  const settingsButton = card(page, '工作').getByRole('button', { name: '设置' });
  await settingsButton.focus();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: '工作 的设置' });
  await dialog.waitFor();
  await page.waitForFunction(() => document.activeElement?.closest('.settings-dialog'));
  await pressStaysInside('Tab', 25, '.settings-dialog');
  await pressStaysInside('Shift+Tab', 25, '.settings-dialog');
  await dialog.locator('#settings-name').fill('工作二');
  await screenshot(page, 'settings-dialog');

  const release = hold('rename_instance');
  await dialog.locator('#settings-name').press('Enter');
  await page.locator('.progress-mask').waitFor();
  await page.waitForFunction(() => document.activeElement?.closest('.progress-mask'));
  await pressStaysInside('Tab', 10, '.progress-mask');
  await pressStaysInside('Shift+Tab', 5, '.progress-mask');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.progress-mask').isVisible(), true);
  await screenshot(page, 'progress-mask-focus');
  release();
  await page.locator('.progress-mask').waitFor({ state: 'detached' });
  await card(page, '工作二').waitFor();
  await page.waitForFunction(
    () => document.activeElement?.textContent?.trim() === '设置' && !!document.activeElement.closest('.instance-card'),
  );
});
