// Badge previews of the fake WeChat's icon, drawn by the program and shown by Chromium.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, repoDir, startTessaro, windowsPath } from '../harness.mjs';

const fakeWeChat = path.join(repoDir, 'build/windows/fixtures/wechat/Weixin.exe');

let app;
before(async () => {
  app = await startTessaro({
    appData: { 'com.ostrell.velmora/windows.json': `{\n  "wechat_path": ${JSON.stringify(windowsPath(fakeWeChat))}\n}` },
  });
});
after(() => app?.stop());

// Decodes the data URL in the page and reads a few pixels back.
function inspect(page, url, points) {
  return page.evaluate(
    async ([url, points]) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const at = ([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data);
      return { width: img.naturalWidth, height: img.naturalHeight, pixels: points.map(at) };
    },
    [url, points],
  );
}

test('a preview is a PNG of the requested size with the badge in its colour', async () => {
  const reply = await invoke(app.page, 'preview_icon', { name: '工作', label: '', color: 'red', size: 96 });
  assert.equal(reply.ok, true, JSON.stringify(reply.error));
  assert.match(reply.value, /^data:image\/png;base64,/);
  // The badge's centre sits at 78 % of the width (199.68 of 256); its rim is white.
  const c = Math.round((96 * 199.68) / 256);
  const { width, height, pixels } = await inspect(app.page, reply.value, [[c - 12, c], [0, 0]]);
  assert.deepEqual([width, height], [96, 96]);
  const [badge, corner] = pixels;
  assert.ok(badge[0] > 200 && badge[1] < 110 && badge[2] < 110, `badge pixel ${badge}`);
  assert.equal(corner[3], 0, 'the corner stays transparent');
});

test('without a size the preview is 256 pixels; no badge leaves the icon plain', async () => {
  const plain = await invoke(app.page, 'preview_icon', { name: '工作', label: '', color: 'red', size: null, badgeMode: 'none' });
  assert.equal(plain.ok, true, JSON.stringify(plain.error));
  const c = 200;
  const { width, pixels } = await inspect(app.page, plain.value, [[c - 32, c]]);
  assert.equal(width, 256);
  const [p] = pixels;
  assert.ok(!(p[0] > 200 && p[1] < 110 && p[2] < 110), `no red badge expected, got ${p}`);
});
