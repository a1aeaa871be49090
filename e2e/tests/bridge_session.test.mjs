// The tests' bridge client against a stand-in host on loopback that ends connections at the moments
// the real host may: a call sent as the host ends a kept connection is answered on a new one, and a
// call whose answer had begun, or that failed on a new connection, is not sent again.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';
import { openBridgeSession } from '../bridge_session.mjs';
import { waitFor } from '../harness.mjs';

const launchPath = '/__tessaro/launch';

// What the stand-in does with each whole request on a connection, in turn; a connection beyond the
// plan, or a request beyond its connection's list, is answered.
const endings = {
  answer: (socket, request) => socket.write(answerTo(request)),
  // Reset, or closed, with the request left unanswered: how the host ends a connection it found idle.
  reset: (socket) => socket.resetAndDestroy(),
  close: (socket) => socket.end(),
  holdAnswer: () => {},
  // The answer had begun: its first bytes, or its whole head, then the end.
  firstBytesThenClose: (socket) => socket.end('HTTP/1.1 200 OK\r\n'),
  headThenClose: (socket) => socket.end(head(200, { 'Content-Type': 'application/json', 'Content-Length': 64 }) + '{"ok"'),
};

function head(status, fields) {
  const reason = { 200: 'OK', 303: 'See Other' }[status];
  return `HTTP/1.1 ${status} ${reason}\r\n${Object.entries(fields).map(([k, v]) => `${k}: ${v}\r\n`).join('')}\r\n`;
}

function answerTo(request) {
  if (request.target.startsWith(launchPath))
    return head(303, { Location: '/', 'Set-Cookie': 'tessaro_session_1=s; HttpOnly; Path=/', 'Content-Length': 0 });
  const body = JSON.stringify({ ok: true, value: JSON.parse(request.body).cmd });
  return head(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) }) + body;
}

// A minimal HTTP/1.1 server that records each request (which connection, what target) and each
// connection's end by the client.
async function standInHost(plan) {
  const seen = { requests: [], connections: 0, endedByClient: [] };
  const server = net.createServer((socket) => {
    const connection = seen.connections++;
    const steps = [...(plan[connection] ?? [])];
    let pending = Buffer.alloc(0);
    socket.on('error', () => {});
    socket.on('end', () => seen.endedByClient.push(connection));
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      for (;;) {
        const headEnd = pending.indexOf('\r\n\r\n');
        if (headEnd < 0) return;
        const headText = pending.subarray(0, headEnd).toString('latin1');
        const length = Number(/\r\ncontent-length: *(\d+)/i.exec(headText)?.[1] ?? 0);
        if (pending.length < headEnd + 4 + length) return;
        const request = {
          connection,
          target: headText.split(' ')[1],
          body: pending.subarray(headEnd + 4, headEnd + 4 + length).toString('utf8'),
        };
        pending = pending.subarray(headEnd + 4 + length);
        seen.requests.push(request);
        endings[steps.shift() ?? 'answer'](socket, request);
        if (socket.destroyed || socket.writableEnded) return;
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const launchUrl = `http://127.0.0.1:${server.address().port}${launchPath}?code=c`;
  return { seen, launchUrl, close: () => new Promise((resolve) => server.close(resolve)) };
}

const calls = (seen) => seen.requests.filter((r) => !r.target.startsWith(launchPath)).map((r) => r.connection);

test('a call meets the host ending its connection', async (t) => {
  // plan: each connection's endings, the launch first; sentOn: the connection of each send of the call.
  const cases = [
    { what: 'reset as the call comes: sent again on a new connection', plan: [['answer', 'reset']], answered: true, sentOn: [0, 1] },
    { what: 'closed as the call comes: sent again on a new connection', plan: [['answer', 'close']], answered: true, sentOn: [0, 1] },
    { what: 'closed after the first bytes of the answer: not sent again', plan: [['answer', 'firstBytesThenClose']], answered: false, sentOn: [0] },
    { what: 'closed after the head of the answer: not sent again', plan: [['answer', 'headThenClose']], answered: false, sentOn: [0] },
    { what: 'reset on the new connection too: not sent a third time', plan: [['answer', 'reset'], ['reset']], answered: false, sentOn: [0, 1] },
  ];
  for (const { what, plan, answered, sentOn } of cases) {
    await t.test(what, async () => {
      const host = await standInHost(plan);
      const session = await openBridgeSession(host.launchUrl);
      try {
        const reply = session.call('list_colors');
        if (answered) assert.deepEqual(await reply, { ok: true, value: 'list_colors' });
        else await assert.rejects(reply);
        assert.deepEqual(calls(host.seen), sentOn);
        assert.equal(host.seen.connections, Math.max(...sentOn) + 1);
      } finally {
        session.close();
        await host.close();
      }
    });
  }
});

test('a launch reset on a new connection fails and is not sent again', async () => {
  const host = await standInHost([['reset']]);
  try {
    await assert.rejects(openBridgeSession(host.launchUrl), { code: 'ECONNRESET' });
    assert.equal(host.seen.requests.length, 1);
    assert.equal(host.seen.connections, 1);
  } finally {
    await host.close();
  }
});

test('closing the session ends a call under way without sending it again', async () => {
  const host = await standInHost([['answer', 'holdAnswer']]);
  const session = await openBridgeSession(host.launchUrl);
  try {
    const reply = session.call('list_instances');
    await waitFor(() => calls(host.seen).length === 1, 'the call at the host', 10_000);
    session.close();
    await assert.rejects(reply);
    assert.deepEqual(calls(host.seen), [0]);
    assert.equal(host.seen.connections, 1);
  } finally {
    session.close();
    await host.close();
  }
});

test('an idle session lets its kept connection go by itself', async () => {
  const host = await standInHost([]);
  const session = await openBridgeSession(host.launchUrl);
  try {
    assert.deepEqual(await session.call('list_colors'), { ok: true, value: 'list_colors' });
    // This host never ends a connection, so the client must, long before the real host would (30 s).
    // The bound is only for a client that keeps it for good.
    await waitFor(() => host.seen.endedByClient.includes(0), 'the client to let its idle connection go', 60_000);
    assert.deepEqual(await session.call('list_colors'), { ok: true, value: 'list_colors' });
    assert.deepEqual(calls(host.seen), [0, 1]);
  } finally {
    session.close();
    await host.close();
  }
});
