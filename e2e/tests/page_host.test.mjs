// The page host's guard, seen from outside the browser, and the page skeleton inside it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { captureBridgeRequest, invoke, rawRequest, startTessaro } from '../harness.mjs';

let app;
let call;
before(async () => {
  app = await startTessaro();
  call = await captureBridgeRequest(app.page, 'list_colors', {});
});
after(() => app?.stop());

test('the page skeleton mounts App on #app as the Windows page', async () => {
  const { page } = app;
  assert.equal(await page.title(), 'Tessaro');
  assert.equal(await page.evaluate(() => document.documentElement.className), 'os-windows');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
  await page.waitForSelector('#app > .shell');
  assert.equal(await page.evaluate(() => typeof window.__TESSARO__?.invoke), 'function');
  assert.equal(await page.evaluate(() => Object.isFrozen(window.__TESSARO__)), true);
});

test('the shell answers granted operations and refuses the rest', async () => {
  assert.deepEqual(await invoke(app.page, 'plugin:app|version', {}), { ok: true, value: '0.4.16' });
  assert.deepEqual(await invoke(app.page, 'plugin:dialog|save', {}), {
    ok: false,
    error: "plugin:dialog|save not allowed by the application's permissions",
  });
});

test('unguarded requests are refused and run nothing', async () => {
  const origin = new URL(call.url).origin;
  const { cookie, ...noCookie } = call.headers;
  const noBridgeHeader = Object.fromEntries(Object.entries(call.headers).filter(([k]) => k.toLowerCase() !== 'x-tessaro-bridge'));
  const refusals = [
    ['no session cookie', call.url, { method: 'POST', headers: noCookie, body: call.body }],
    ['a forged session', call.url, { method: 'POST', headers: { ...call.headers, cookie: 'tessaro_session=00' }, body: call.body }],
    ['a foreign Host', call.url, { method: 'POST', headers: { ...call.headers, host: 'evil.example' }, body: call.body }],
    ['a foreign Origin', call.url, { method: 'POST', headers: { ...call.headers, origin: 'http://evil.example' }, body: call.body }],
    ['no bridge header', call.url, { method: 'POST', headers: noBridgeHeader, body: call.body }],
    ['a used launch code', app.url, { method: 'GET' }],
    ['an asset without the session', `${origin}/index.html`, { method: 'GET', headers: { 'accept-encoding': 'br' } }],
  ];
  for (const [what, url, request] of refusals) {
    const response = await rawRequest(url, request);
    assert.ok([403, 404].includes(response.status), `${what}: ${response.status}`);
    assert.equal(response.headers['access-control-allow-origin'], undefined, what);
  }
  const unknown = await rawRequest(`${origin}/no/such/file.js`, { headers: { cookie, 'accept-encoding': 'br' } });
  assert.equal(unknown.status, 404);
  const noBrotli = await rawRequest(`${origin}/index.html`, { headers: { cookie, 'accept-encoding': 'gzip' } });
  assert.equal(noBrotli.status, 406);
  const served = await rawRequest(`${origin}/index.html`, { headers: { cookie, 'accept-encoding': 'gzip, br' } });
  assert.equal(served.status, 200);
  assert.equal(served.headers['content-encoding'], 'br');
});

test('window mode ends with 0 when its input ends', async () => {
  const result = await app.stop();
  assert.equal(result.code, 0);
  assert.ok(!result.killed, 'the program had to be killed');
});
