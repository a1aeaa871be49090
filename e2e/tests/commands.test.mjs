// The command layer through the real page bridge: exact errors, colours, the store on disk.
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, startTessaro } from '../harness.mjs';

const presets = [
  { key: 'blue', hex: '#3B82F6' },
  { key: 'green', hex: '#22C55E' },
  { key: 'orange', hex: '#F59E0B' },
  { key: 'red', hex: '#EF4444' },
  { key: 'cyan', hex: '#0EA5E9' },
];

const twelve = Array.from({ length: 12 }, (_, i) => `#0000${(i + 16).toString(16).toUpperCase()}`);

describe('with a hand-made instances.json', () => {
  let app;
  const storeFile = () => path.join(app.dataDirLinuxPath, 'instances.json');
  before(async () => {
    app = await startTessaro({
      appData: {
        'com.ostrell.velmora/instances.json': {
          next_index: 3,
          instances: [
            { id: 'tq2', name: '工作', index: 2, bundle_id: 'win2', app_path: '', created_at: '2025-03-07 09:05', extra: 1 },
          ],
          custom_colors: twelve,
          future_key: { kept: false },
        },
        'com.ostrell.velmora/dev_window_space.json': '{"space_uuid": "  desk-1 "}',
      },
    });
  });
  after(() => app?.stop());

  test('unknown and differently written names are not found', async () => {
    for (const name of ['List_colors', 'list_colors ', 'no_such_command']) {
      assert.deepEqual(await invoke(app.page, name, {}), { ok: false, error: `Command ${name} not found` });
    }
  });

  test('argument errors are the shell texts and run nothing', async () => {
    const cases = [
      ['start_instance', {}, 'invalid args `id` for command `start_instance`: command start_instance missing required key id'],
      ['delete_instance', { id: 'tq2' }, 'invalid args `deleteData` for command `delete_instance`: command delete_instance missing required key deleteData'],
      ['preview_icon', { name: 'a', label: '', color: 'red', size: -1 }, 'invalid args `size` for command `preview_icon`: invalid value: integer `-1`, expected u32'],
      ['add_custom_color', { color: null }, 'invalid args `color` for command `add_custom_color`: invalid type: null, expected a string'],
    ];
    for (const [cmd, args, error] of cases) {
      assert.deepEqual(await invoke(app.page, cmd, args), { ok: false, error }, cmd);
    }
  });

  test('list_colors answers the presets in order', async () => {
    assert.deepEqual(await invoke(app.page, 'list_colors', {}), { ok: true, value: presets });
  });

  test('a preset in hex form leaves the list and the file alone', async () => {
    const before = await stat(storeFile());
    const beforeBytes = await readFile(storeFile(), 'utf8');
    assert.deepEqual(await invoke(app.page, 'add_custom_color', { color: ' #3b82f6 ' }), { ok: true, value: twelve });
    assert.equal(await readFile(storeFile(), 'utf8'), beforeBytes);
    assert.equal((await stat(storeFile())).mtimeMs, before.mtimeMs);
  });

  test('a thirteenth colour pushes out the oldest and is saved upper-case', async () => {
    const reply = await invoke(app.page, 'add_custom_color', { color: '#abcdef' });
    const expected = [...twelve.slice(1), '#ABCDEF'];
    assert.deepEqual(reply, { ok: true, value: expected });
    const saved = JSON.parse(await readFile(storeFile(), 'utf8'));
    assert.deepEqual(saved.custom_colors, expected);
    assert.equal(saved.future_key, undefined, 'unknown keys disappear at the next save');
    assert.deepEqual(Object.keys(saved), ['next_index', 'instances', 'custom_colors', 'risk_ack_at']);
    assert.deepEqual(saved.instances[0].color, 'blue');
    // Adding it again moves nothing and keeps the length.
    assert.deepEqual(await invoke(app.page, 'list_custom_colors', {}), { ok: true, value: expected });
    assert.deepEqual(await invoke(app.page, 'add_custom_color', { color: twelve[1] }), {
      ok: true,
      value: [...twelve.slice(2), '#ABCDEF', twelve[1]],
    });
  });

  test('something that is no colour is refused', async () => {
    assert.deepEqual(await invoke(app.page, 'add_custom_color', { color: '#abc' }), {
      ok: false,
      error: '这个颜色不认识，请重新选一个',
    });
  });

  test('commands of other editions give their fixed answers', async () => {
    assert.deepEqual(await invoke(app.page, 'open_permission_guide', {}), { ok: true, value: 'unavailable' });
    assert.deepEqual(await invoke(app.page, 'rebuild_instance', { id: 'tq9' }), {
      ok: false,
      error: 'Windows 版这一步还在开发中，下一版就能用',
    });
    assert.deepEqual(await invoke(app.page, 'get_dev_window_space', {}), {
      ok: true,
      value: { supported: false, selected: '  desk-1 ', options: [] },
    });
  });
});

describe('with a damaged instances.json', () => {
  let app;
  before(async () => {
    app = await startTessaro({ appData: { 'com.ostrell.velmora/instances.json': '{"next_index": 2, "instances": [], "next_index": 3}' } });
  });
  after(() => app?.stop());

  test('the window still opens and the store error reaches the page', async () => {
    assert.equal(await app.page.title(), 'Tessaro');
    const reply = await invoke(app.page, 'list_custom_colors', {});
    assert.equal(reply.ok, false);
    assert.match(reply.error, /^配置文件损坏：.*next_index/);
    // Nothing repairs or replaces the file.
    assert.equal(
      await readFile(path.join(app.dataDirLinuxPath, 'instances.json'), 'utf8'),
      '{"next_index": 2, "instances": [], "next_index": 3}',
    );
  });
});
