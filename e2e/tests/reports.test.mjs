// The risk notice and failure reports through the page bridge, with a real report server on
// 127.0.0.1 standing in for the maker's.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, startTessaro } from '../harness.mjs';

/** A report endpoint that records each request and answers with the next canned reply. */
async function startReportServer() {
  const server = { requests: [], replies: [], waiting: [] };
  server.http = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const seen = { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('latin1') };
      server.requests.push(seen);
      const reply = server.replies.shift() ?? '{"code":1,"data":{"ok":true}}';
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(reply);
      server.waiting.splice(0).forEach((resolve) => resolve());
    });
  });
  await new Promise((resolve) => server.http.listen(0, '127.0.0.1', resolve));
  server.base = `http://127.0.0.1:${server.http.address().port}`;
  server.next = (count) =>
    new Promise((resolve, reject) => {
      // A bound for a hung program only: a loaded machine may take long to send.
      const timer = setTimeout(() => reject(new Error('no report arrived')), 90_000);
      const check = () => {
        if (server.requests.length >= count) {
          clearTimeout(timer);
          resolve(server.requests[count - 1]);
        } else server.waiting.push(check);
      };
      check();
    });
  return server;
}

async function waitFor(predicate, what) {
  for (const end = Date.now() + 90_000; Date.now() < end; ) {
    if (predicate()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The time PowerShell tells, or the program's fallback when PowerShell failed (as it may on a
// loaded machine): both are right.
const unknownTime = '未知时间';
function assertTime(actual, fixed) {
  assert.ok([fixed, unknownTime].includes(actual), `time ${actual}`);
  return actual;
}

const ackTail = [
  '',
  '用户已勾选「我已阅读并知晓上述风险，同意由本人自行承担」并点击确认。',
  '告知内容：Tessaro通过复制一份微信、改掉身份标识并重新签名实现多开，微信官方不支持；微信可能判定设备环境异常，对微信号限制登录、限制社交功能，严重时封号；风险由用户自行承担，Tessaro无法阻止微信的判定，也无法帮忙解除限制。',
];

describe('reports to a loopback report server', () => {
  let app;
  let server;
  before(async () => {
    server = await startReportServer();
    app = await startTessaro({
      appData: {
        'com.ostrell.velmora/instances.json': {
          next_index: 4,
          instances: [
            { id: 'tq2', name: '工作', index: 2, bundle_id: 'win2', app_path: '', created_at: '2025-03-07 09:05' },
            { id: 'tq3', name: '生活', index: 3, bundle_id: 'win3', app_path: '', created_at: '2025-03-07 09:06' },
          ],
        },
      },
      env: { TESSARO_REPORT_BASE: server.base, TESSARO_TEST_NOW: '2025-03-08 10:30', COMPUTERNAME: ' 测试 电脑 ' },
    });
  });
  after(async () => {
    await app?.stop();
    server?.http.close();
  });

  test('acknowledging the risk notice stores the time and reports the exact form', async () => {
    assert.deepEqual(await invoke(app.page, 'risk_notice_status', {}), { ok: true, value: '' });
    const acked = await invoke(app.page, 'ack_risk_notice', { scene: 'startup' });
    assert.equal(acked.ok, true, JSON.stringify(acked));
    const time = assertTime(acked.value, '2025-03-08 10:30');
    const stored = JSON.parse(await readFile(path.join(app.dataDirLinuxPath, 'instances.json'), 'utf8'));
    assert.equal(stored.risk_ack_at, time);
    assert.equal(stored.instances.length, 2);
    assert.deepEqual(await invoke(app.page, 'risk_notice_status', {}), { ok: true, value: time });

    const report = await server.next(1);
    assert.equal(report.method, 'POST');
    assert.equal(report.url, '/api/log/report');
    assert.equal(report.headers['content-type'], 'application/x-www-form-urlencoded');
    const deviceKey = new URLSearchParams(report.body).get('device_key');
    assert.match(deviceKey, /^[0-9a-f]{64}$/);
    const content = [
      '【Tessaro 风险告知确认】',
      `时间：${time}`,
      '场景：升级后首次启动（已有分身的老用户补弹）',
      '弹出时已有分身：2 个',
      'Tessaro：0.4.16',
      ...ackTail,
    ].join('\n');
    // The browser's own serializer of the same pairs, in the same order, is the reference.
    const expected = new URLSearchParams([
      ['device_key', deviceKey],
      ['device_name', '测试 电脑'],
      ['platform', 'windows'],
      ['app_version', '0.4.16'],
      ['action', '风险告知确认'],
      ['error', ''],
      ['content', content],
    ]).toString();
    assert.equal(report.body, expected);
    assert.doesNotMatch(app.output.stderr, /诊断上报/);
  });

  test('report_failure sends the diagnostic and answers null; server failures go to standard error only', async () => {
    const diagnostic = await invoke(app.page, 'collect_diagnostic', { action: '创建分身', error: '\n 名字重复 \n', id: null });
    const time = assertTime(/^时间：(.*)$/m.exec(diagnostic.value ?? '')?.[1], '2025-03-08 10:30');
    assert.deepEqual(diagnostic, {
      ok: true,
      value:
        `【Tessaro 诊断信息】\n时间：${time}\n操作：创建分身\n\n── 错误 ──\n名字重复\n\n── 运行环境 ──\nTessaro：0.4.16\n系统：windows\n`,
    });
    const before = server.requests.length;
    assert.deepEqual(
      await invoke(app.page, 'report_failure', { action: '创建分身', error: '名字 重复&=+', content: diagnostic.value }),
      { ok: true, value: null },
    );
    // The report goes out in the background: wait for it to arrive.
    const report = await server.next(before + 1);
    const fields = [...new URLSearchParams(report.body)];
    assert.deepEqual(
      fields.map(([name]) => name),
      ['device_key', 'device_name', 'platform', 'app_version', 'action', 'error', 'content'],
    );
    assert.deepEqual(fields.slice(4), [
      ['action', '创建分身'],
      ['error', '名字 重复&=+'],
      ['content', diagnostic.value],
    ]);
    assert.ok(report.body.includes('&error=%E5%90%8D%E5%AD%97+%E9%87%8D%E5%A4%8D%26%3D%2B&'), report.body);

    server.replies.push('{"code":0,"msg":"上报太频繁"}', '{"code":1,"data":null}');
    assert.deepEqual(await invoke(app.page, 'report_failure', { action: 'a', error: '', content: 'c' }), { ok: true, value: null });
    assert.deepEqual(await invoke(app.page, 'report_failure', { action: 'a', error: '', content: 'c' }), { ok: true, value: null });
    // Both go out in the background: wait for both lines.
    await waitFor(
      () => app.output.stderr.includes('服务器没有返回数据') && app.output.stderr.includes('上报太频繁'),
      'both failure lines',
    );
    assert.match(app.output.stderr, /^\[诊断上报\] 失败：上报太频繁\r?$/m);
    assert.match(app.output.stderr, /^\[诊断上报\] 失败：服务器没有返回数据\r?$/m);
    // The accepted reports before them, long since answered, left no line.
    assert.equal(app.output.stderr.match(/\[诊断上报\]/g).length, 2, app.output.stderr);
  });
});

describe('without a report server', () => {
  test('the acknowledgement still answers at once; the failure shows on standard error', async () => {
    // The harness's own closed port (a privileged one nobody here listens on): an ephemeral port just
    // let go could be taken meanwhile by any other program on this shared machine.
    const app = await startTessaro({ env: { TESSARO_TEST_NOW: '2025-03-08 11:00' } });
    try {
      const acked = await invoke(app.page, 'ack_risk_notice', { scene: 'create' });
      assert.equal(acked.ok, true, JSON.stringify(acked));
      assertTime(acked.value, '2025-03-08 11:00');
      await waitFor(() => /\[诊断上报\] 失败：连不上服务器/.test(app.output.stderr), 'the report failure line');
      assert.match(app.output.stderr, /^\[诊断上报\] 请求 \/api\/log\/report 失败：error sending request for url \(.*connect/m);
    } finally {
      await app.stop();
    }
  });
});
