import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { captureBridgeRequest, invoke, rawRequest, startTessaro } from '../harness.mjs';

let app;
before(async () => {
  app = await startTessaro();
});
after(async () => {
  await app?.stop();
});

test('the page loads as the Windows page and mounts', async () => {
  const { page } = app;
  assert.equal(await page.title(), 'Tessaro');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('os-windows')), true);
  await page.waitForFunction(() => document.querySelector('#app')?.childElementCount > 0);
});

test('list_colors answers the five preset colours', async () => {
  const reply = await invoke(app.page, 'list_colors');
  assert.equal(reply.ok, true, `list_colors failed: ${JSON.stringify(reply.error)}`);
  assert.equal(reply.value.length, 5);
});

test('a bridge call is served only with the session cookie', async () => {
  const call = await captureBridgeRequest(app.page, 'list_colors');
  assert.equal(call.reply.ok, true);
  const { cookie, ...withoutCookie } = call.headers;
  assert.ok(cookie, 'the browser sent no cookie with its bridge call');

  const replayed = await rawRequest(call.url, { method: call.method, headers: call.headers, body: call.body });
  assert.equal(replayed.status, 200, 'the same call replayed as the browser sent it should be served');

  const refused = await rawRequest(call.url, { method: call.method, headers: withoutCookie, body: call.body });
  assert.equal(refused.status, 403);
});
