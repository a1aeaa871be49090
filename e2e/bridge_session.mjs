// The page's bridge without a browser: redeems the one-time launch URL for the session cookie and
// sends commands as the page's bridge script does, over keep-alive connections (one unless asked
// for more: calls that must be in flight at once, as from several windows, need one each). For
// tests and benchmarks that start the program many times or time single calls.
import http from 'node:http';
import { rawRequest } from './host_request.mjs';

// A kept connection idle this long is let go, far inside the host's 30 s I/O time-out, so a call
// does not go out on a connection the host is ending even when a loaded machine runs timers late.
// Should it still meet one, rawRequest sends it again on a new connection.
const idleConnectionMs = 5_000;

/**
 * @param {string} launchUrl the TESSARO_URL the program printed
 * @param {{connections?: number, answerMs?: number}} [options] how many calls may be under way at
 *   once, and how long one may go without an answer (commands that wait on others take longer)
 * @returns {Promise<{call: (cmd: string, args?: object) => Promise<{ok: boolean, value?: any, error?: any}>,
 *   close: () => void}>}
 */
export async function openBridgeSession(launchUrl, { connections = 1, answerMs } = {}) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: connections, timeout: idleConnectionMs });
  // Closing ends the calls under way for good: none of them is sent again.
  const closing = new AbortController();
  const send = (url, options = {}) => rawRequest(url, { ...options, agent, timeoutMs: answerMs, signal: closing.signal });

  const launch = await send(launchUrl);
  const cookie = (launch.headers['set-cookie'] ?? [])[0]?.split(';')[0];
  if (launch.status !== 303 || !cookie) throw new Error(`launch URL answered ${launch.status} without a session`);
  const ipc = new URL('/__tessaro/ipc', launchUrl).href;
  return {
    async call(cmd, args = {}) {
      const reply = await send(ipc, {
        method: 'POST',
        headers: { cookie, 'X-Tessaro-Bridge': '1', 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd, args }),
      });
      if (reply.status !== 200) throw new Error(`${cmd}: HTTP ${reply.status}`);
      return JSON.parse(reply.body);
    },
    close: () => {
      closing.abort();
      agent.destroy();
    },
  };
}
