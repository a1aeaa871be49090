// The page host's guard, seen from outside the browser, and the shell's page scripts inside it.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { captureBridgeRequest, invoke, startTessaro, waitFor } from '../harness.mjs';
import { rawRequest } from '../host_request.mjs';

let app;
before(async () => {
  app = await startTessaro();
});
after(() => app?.stop());

async function customColors() {
  const saved = JSON.parse(await readFile(path.join(app.dataDirLinuxPath, 'instances.json'), 'utf8'));
  return saved.custom_colors;
}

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
  assert.deepEqual(await invoke(app.page, 'plugin:window|title', {}), { ok: true, value: 'Tessaro' });
  const refusals = [
    ['plugin:dialog|save', {}, "plugin:dialog|save not allowed by the application's permissions"],
    ['plugin:window|set_title', { title: 'x' }, "plugin:window|set_title not allowed by the application's permissions"],
    ['plugin:dialog|open', { options: { directory: true } }, 'the file dialog opens files only'],
    ['plugin:dialog|open', { options: { title: 7 } }, 'dialog option title must be a string'],
  ];
  for (const [cmd, args, error] of refusals) assert.deepEqual(await invoke(app.page, cmd, args), { ok: false, error }, cmd);
  // Only web, mail and telephone addresses reach the system's handler.
  for (const url of ['file:///C:/Windows/notepad.exe', 'javascript:alert(1)', 'C:\\Windows\\notepad.exe', 'https://', 'http://a b', 'ms-settings:']) {
    assert.deepEqual(await invoke(app.page, 'plugin:opener|open_url', { url }), { ok: false, error: '只能打开网址、邮件和电话链接' }, url);
  }
});

test('unguarded requests are refused with 403 and run nothing', async () => {
  // A command whose effect shows in instances.json, replayed with another colour.
  const call = await captureBridgeRequest(app.page, 'add_custom_color', { color: '#112233' });
  assert.deepEqual(call.reply, { ok: true, value: ['#112233'] });
  const replay = call.body.replace('#112233', '#445566');
  assert.notEqual(replay, call.body);
  const origin = new URL(call.url).origin;
  const { cookie, ...noCookie } = call.headers;
  const sessionName = cookie.split('=')[0];
  const noBridgeHeader = Object.fromEntries(Object.entries(call.headers).filter(([k]) => k.toLowerCase() !== 'x-tessaro-bridge'));
  const refusals = [
    ['no session cookie', call.url, { method: 'POST', headers: noCookie, body: replay }],
    ['a forged session', call.url, { method: 'POST', headers: { ...call.headers, cookie: `${sessionName}=00` }, body: replay }],
    ['the session under the old shared name', call.url, { method: 'POST', headers: { ...call.headers, cookie: `tessaro_session=${cookie.split('=')[1]}` }, body: replay }],
    ['a foreign Host', call.url, { method: 'POST', headers: { ...call.headers, host: 'evil.example' }, body: replay }],
    ['a foreign Origin', call.url, { method: 'POST', headers: { ...call.headers, origin: 'http://evil.example' }, body: replay }],
    ['no bridge header', call.url, { method: 'POST', headers: noBridgeHeader, body: replay }],
    ['a used launch code', app.url, { method: 'GET' }],
    ['an asset without the session', `${origin}/index.html`, { method: 'GET', headers: { 'accept-encoding': 'br' } }],
  ];
  for (const [what, url, request] of refusals) {
    const response = await rawRequest(url, request);
    assert.equal(response.status, 403, what);
    assert.equal(response.headers['access-control-allow-origin'], undefined, what);
  }
  assert.deepEqual(await customColors(), ['#112233'], 'a refused call changed instances.json');

  // The same replay with every guard met does change it: the refusals above were the guard's.
  const accepted = await rawRequest(call.url, { method: 'POST', headers: call.headers, body: replay });
  assert.equal(accepted.status, 200);
  assert.deepEqual(await customColors(), ['#112233', '#445566']);

  const unknown = await rawRequest(`${origin}/no/such/file.js`, { headers: { cookie, 'accept-encoding': 'br' } });
  assert.equal(unknown.status, 404);
  const noBrotli = await rawRequest(`${origin}/index.html`, { headers: { cookie, 'accept-encoding': 'gzip' } });
  assert.equal(noBrotli.status, 406);
  const served = await rawRequest(`${origin}/index.html`, { headers: { cookie, 'accept-encoding': 'gzip, br' } });
  assert.equal(served.status, 200);
  assert.equal(served.headers['content-encoding'], 'br');
});

test('a request without the session gets its 403 before it sends any body', async () => {
  const { hostname, port } = new URL(app.url);
  const reply = await new Promise((resolve, reject) => {
    const socket = net.connect({ host: hostname, port: Number(port) });
    const chunks = [];
    socket.setTimeout(20_000, () => socket.destroy(new Error('no answer while the body was held back')));
    socket.on('connect', () =>
      socket.write(`POST /__tessaro/ipc HTTP/1.1\r\nHost: ${hostname}:${port}\r\nX-Tessaro-Bridge: 1\r\nContent-Length: 4000000\r\n\r\n`),
    );
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => {
      socket.end();
      resolve(Buffer.concat(chunks).toString('latin1'));
    });
    socket.on('error', reject);
  });
  assert.match(reply, /^HTTP\/1\.1 403 /);
  assert.match(reply, /\r\nConnection: close\r\n/i);
});

test('local clients without the session cannot keep the page out', async () => {
  const { hostname, port } = new URL(app.url);
  const call = await captureBridgeRequest(app.page, 'plugin:app|version', {});
  const sockets = [];
  const connect = () =>
    new Promise((resolve, reject) => {
      const socket = net.connect({ host: hostname, port: Number(port) }, () => resolve(socket));
      socket.once('error', reject);
      sockets.push(socket);
    });
  try {
    // More idle connections than the server keeps, then as many again that each send a refused request.
    for (let i = 0; i < 80; i++) (await connect()).on('error', () => {});
    const refusals = [];
    for (let i = 0; i < 64; i++) {
      const socket = await connect();
      refusals.push(
        new Promise((resolve, reject) => {
          const chunks = [];
          socket.setTimeout(20_000, () => socket.destroy(new Error('a refused connection stayed open')));
          socket.on('data', (chunk) => chunks.push(chunk));
          socket.on('error', reject);
          socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
        }),
      );
      socket.write(`GET /index.html HTTP/1.1\r\nHost: ${hostname}:${port}\r\n\r\n`);
    }
    for (const reply of await Promise.all(refusals)) assert.match(reply, /^HTTP\/1\.1 403 /);

    const fresh = await rawRequest(call.url, { method: 'POST', headers: call.headers, body: call.body, agent: false });
    assert.equal(fresh.status, 200);
    assert.deepEqual(await invoke(app.page, 'plugin:app|version', {}), { ok: true, value: '0.4.16' });
  } finally {
    for (const socket of sockets) socket.destroy();
  }
});

test('main-thread commands sent at once run one at a time', async () => {
  // Each body loads instances.json, adds its colour and saves; two bodies running side by side
  // would lose one of the colours.
  const colors = Array.from({ length: 12 }, (_, i) => `#A0${(i + 16).toString(16).toUpperCase()}00`);
  const replies = await app.page.evaluate(
    (colors) => Promise.all(colors.map((color) => window.__TESSARO__.invoke('add_custom_color', { color }))),
    colors,
  );
  assert.equal(replies.length, 12);
  assert.deepEqual([...(await customColors())].sort(), [...colors].sort());
  // Each body saw every colour saved before it (two colours were there already, twelve is the
  // most kept): no two replies saw the same list.
  const lengths = replies.map((r) => r.length).sort((a, b) => a - b);
  assert.deepEqual(lengths, Array.from({ length: 12 }, (_, k) => Math.min(3 + k, 12)));
});

test('two hosts side by side in one browser keep their own sessions', async () => {
  const second = await startTessaro({ openPage: false });
  try {
    const page = await app.page.context().newPage();
    await page.goto(second.url);
    await page.waitForSelector('#app > .shell');
    for (const p of [app.page, page]) {
      assert.deepEqual(await invoke(p, 'plugin:app|version', {}), { ok: true, value: '0.4.16' });
    }
    const names = (await page.context().cookies()).map((c) => c.name).sort();
    assert.equal(names.length, 2);
    assert.notEqual(names[0], names[1]);
    await page.close();
  } finally {
    await second.stop();
  }
});

test('the caption buttons are drawn without an icon font and links leave the window', async () => {
  const { page } = app;
  const buttons = await page.$$eval('[data-tessaro-caption] button', (all) =>
    all.map((b) => ({ label: b.getAttribute('aria-label'), text: b.textContent, svg: !!b.querySelector('svg') })),
  );
  assert.deepEqual(buttons, [
    { label: '最小化', text: '', svg: true },
    { label: '最大化', text: '', svg: true },
    { label: '关闭', text: '', svg: true },
  ]);

  // What the page would open in a new window goes to the URL opener; the page stays.
  const opened = [];
  await page.route('**/__tessaro/ipc', (route) => {
    const call = route.request().postDataJSON();
    if (call.cmd !== 'plugin:opener|open_url') return route.continue();
    opened.push(call.args.url);
    return route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"value":null}' });
  });
  const before = page.url();
  assert.equal(await page.evaluate(() => window.open('https://weixin.qq.com/') === null), true);
  await page.evaluate(() => {
    const link = Object.assign(document.createElement('a'), { href: 'mailto:help@example.com', target: '_blank', textContent: 'mail' });
    link.id = 'test-link';
    document.body.append(link);
  });
  await page.click('#test-link');
  await page.waitForFunction(() => true);
  await waitFor(() => opened.length >= 2, 'both URL opener calls');
  await page.unroute('**/__tessaro/ipc');
  assert.deepEqual(opened, ['https://weixin.qq.com/', 'mailto:help@example.com']);
  assert.equal(page.url(), before);
  assert.equal(page.context().pages().length, 1);
});

test('page events reach their listeners until they unlisten', async () => {
  const seen = await app.page.evaluate(async () => {
    const host = window.__TESSARO__;
    const got = [];
    const off = await host.event.listen('task-progress', (e) => got.push([e.event, e.payload]));
    await host.event.emit('task-progress', { message: '下载中', percent: 40 });
    await host.event.emit('other', { message: 'x', percent: 1 });
    off();
    await host.event.emit('task-progress', { message: '完成', percent: 100 });
    return got;
  });
  assert.deepEqual(seen, [['task-progress', { message: '下载中', percent: 40 }]]);
});

test('window mode ends with 0 when its input ends', async () => {
  const result = await app.stop();
  assert.equal(result.code, 0);
  assert.ok(!result.killed, 'the program had to be killed');
});
