// One HTTP request from Node to the program's page host, as every Node client in this repository
// sends it (tests, the bridge session, benchmarks).
//
// The host ends a connection that has been idle for its I/O time-out. A request written onto a kept
// connection at that very moment is never read: the host resets or closes the connection before any
// byte of an answer. Node does not send such a request again (a browser does), so this does, once,
// on a new connection of its own: the agent might otherwise hand over another kept connection that
// is ending as well. A request whose answer had begun, or that failed on a new connection, is not
// sent again.
import http from 'node:http';

// How a connection that the host ended before reading the request shows: reset, closed with no
// answer ("socket hang up" carries this code too), or closed while the request was being written.
const endedConnectionCodes = new Set(['ECONNRESET', 'EPIPE']);

/**
 * A plain HTTP request, outside the browser (no cookie unless given).
 * @param {object} [options] headers, method, body, the http.Agent to send it through, how long the
 *   connection may stay silent before the request counts as unanswered (timeoutMs), and an
 *   AbortSignal that ends the request and rules out sending it again
 * @returns {Promise<{status: number, headers: object, body: string}>}
 */
export async function rawRequest(url, options = {}) {
  try {
    return await requestOnce(url, options);
  } catch (error) {
    if (!error.unreadOnReusedConnection || options.signal?.aborted) throw error;
    return requestOnce(url, { ...options, agent: false });
  }
}

function requestOnce(url, { headers = {}, method = 'GET', body, agent, timeoutMs = 30_000, signal } = {}) {
  return new Promise((resolve, reject) => {
    let socket;
    let bytesReadBefore = 0;
    const request = http.request(url, { method, headers, agent, signal }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () =>
        resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString('utf8') }),
      );
      response.on('error', reject);
    });
    request.on('socket', (assigned) => {
      socket = assigned;
      bytesReadBefore = assigned.bytesRead; // a kept connection has read earlier answers
    });
    request.on('error', (error) => {
      // Any byte read since the request was handed its connection belongs to this answer, its head
      // included.
      const begun = socket !== undefined && socket.bytesRead > bytesReadBefore;
      if (request.reusedSocket && !begun && endedConnectionCodes.has(error.code)) error.unreadOnReusedConnection = true;
      reject(error);
    });
    request.setTimeout(timeoutMs, () => request.destroy(new Error(`no answer from ${url}`)));
    request.end(body);
  });
}
