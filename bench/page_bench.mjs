// Page figures: the embedded page's stored size, and, with 20 instances under Wine, how soon
// after the load event the list is painted and what a poll that changes nothing costs.
// Run after a build: node bench/page_bench.mjs (scripts/bench.sh does).
import path from 'node:path';
import { collectAssets, compress } from '../tools/embed-assets.mjs';
import { repoDir } from '../e2e/harness.mjs';
import { openTessaro, storedInstance } from '../e2e/pageFlows.mjs';

const INSTANCES = 20;
const RUNS = 5;

function line(what, value) {
  console.log(`${what.padEnd(52)} ${value}`);
}

function storedSize() {
  const assets = collectAssets(path.join(repoDir, 'page/dist'), path.join(repoDir, 'src/host/page_scripts'));
  let page = 0;
  let host = 0;
  for (const asset of assets) {
    const size = compress(asset.bytes, asset.contentType).length;
    if (asset.path.startsWith('/__tessaro/')) host += size;
    else page += size;
  }
  line('page assets as stored (Brotli)', `${(page / 1024).toFixed(1)} KB (host scripts ${(host / 1024).toFixed(1)} KB more)`);
}

// Installed before the page's own script: notes when the 20th card is in the document.
function watchCards(count) {
  window.__benchCardsAt = null;
  new MutationObserver((_, observer) => {
    if (document.querySelectorAll('.instance-card').length >= count) {
      window.__benchCardsAt = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
}

async function listPaint() {
  const instances = Array.from({ length: INSTANCES }, (_, k) => storedInstance(k + 2, `分身${k + 2}`));
  const app = await openTessaro({ instances });
  try {
    const { page } = app;
    await page.addInitScript(watchCards, INSTANCES);
    const times = [];
    for (let run = 0; run < RUNS; run += 1) {
      await page.goto(new URL('/index.html', page.url()).href, { waitUntil: 'load' });
      await page.waitForFunction(() => window.__benchCardsAt !== null, null, { timeout: 30_000 });
      times.push(
        await page.evaluate(() => window.__benchCardsAt - performance.getEntriesByType('navigation')[0].loadEventStart),
      );
    }
    times.sort((a, b) => a - b);
    line(`list of ${INSTANCES} painted after the load event (under Wine)`, `median ${times[RUNS >> 1].toFixed(0)} ms, worst ${times[RUNS - 1].toFixed(0)} ms`);

    // Let the icons arrive, then count what one unchanged poll does to the cards.
    await page.waitForFunction((n) => document.querySelectorAll('.instance-card img.icon-img').length === n, INSTANCES, {
      timeout: 60_000,
    });
    const previews = [];
    page.on('request', (r) => {
      if ((r.postData() ?? '').includes('"preview_icon"')) previews.push(r);
    });
    const mutations = await page.evaluate(
      () =>
        new Promise((resolve) => {
          let seen = 0;
          const observer = new MutationObserver((records) => (seen += records.length));
          observer.observe(document.querySelector('.cards'), { childList: true, subtree: true, attributes: true, characterData: true });
          setTimeout(() => {
            observer.disconnect();
            resolve(seen);
          }, 2600 * 2);
        }),
    );
    line('two unchanged polls: DOM changes in the list', String(mutations));
    line('two unchanged polls: preview_icon requests', String(previews.length));
  } finally {
    await app.stop();
  }
}

storedSize();
await listPaint();
