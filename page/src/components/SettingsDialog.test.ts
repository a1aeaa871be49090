import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { AppContext } from '../lib/appContext'
import { settingsChanges, useSettingsDialog, type SettingsFields } from '../lib/settingsDialog'
import type { InstanceView } from '../lib/types'
import { callsOf, cleanUpDialogs, deferred, installHost, instance, mountWithContext } from '../test/dialogHarness'
import SettingsDialog from './SettingsDialog.vue'

let wrapper: VueWrapper | undefined

afterEach(cleanUpDialogs)

const work = instance('tq2', '工作号', { color: 'blue', badgeLabel: 'W', hasShortcut: true })
const shop = instance('tq3', '店铺号', { color: 'green' })

function setUp(replies: Record<string, unknown> = {}, prepare: (ctx: AppContext) => void = () => {}) {
  const host = installHost({
    list_custom_colors: [],
    list_instances: [work, shop],
    preview_icon: (args: Record<string, unknown>) => `data:${args.color}|${args.label}|${args.badgeMode}|${args.name}`,
    rename_instance: (args: Record<string, unknown>) => ({ ...work, name: args.name }),
    set_instance_icon: (args: Record<string, unknown>) => ({ ...work, ...args }),
    create_shortcut: null,
    ...replies,
  })
  const mounted = mountWithContext(SettingsDialog, useSettingsDialog, (ctx) => {
    ctx.instances.value = [work, shop]
    prepare(ctx)
  })
  wrapper = mounted.wrapper
  return { host, ...mounted }
}

async function openOn(api: { openSettings(i: InstanceView): void }, target = work) {
  api.openSettings(target)
  await flushPromises()
  await vi.advanceTimersByTimeAsync(0)
  await flushPromises()
}

const nameInput = () => wrapper!.find<HTMLInputElement>('#settings-name')
const badgeInput = () => wrapper!.find<HTMLInputElement>('#settings-badge')
const saveButton = () => wrapper!.findAll('.settings-dialog .dialog-actions .btn').at(1)!
const closeButton = () => wrapper!.findAll('.settings-dialog .dialog-actions .btn').at(0)!
const dialogOpen = () => wrapper!.find('.settings-dialog').exists()
const prompt = () => wrapper!.find('.confirm-dialog')
const previewSrc = () => wrapper!.find('.preview').attributes('src')

describe('settingsChanges', () => {
  const fields = { name: '工作号', color: 'blue', badge: 'W', mode: 'text' as const }
  it.each([
    [{}, []],
    [{ name: ' 新名 ' }, [{ label: '名称', kind: 'text', from: '工作号', to: '新名' }]],
    [{ name: '  ' }, [{ label: '名称', kind: 'text', from: '工作号', to: '（空）' }]],
    [{ mode: 'none', color: 'red', badge: '' }, [{ label: '角标', kind: 'text', from: '显示', to: '不显示' }]],
    [{ color: '#12AB34' }, [{ label: '角标颜色', kind: 'color', from: 'blue', to: '#12AB34' }]],
    [{ badge: '' }, [{ label: '角标文字', kind: 'text', from: 'W', to: '名字首字' }]],
    [
      { name: '新', color: 'red', badge: 'X' },
      [
        { label: '名称', kind: 'text', from: '工作号', to: '新' },
        { label: '角标颜色', kind: 'color', from: 'blue', to: 'red' },
        { label: '角标文字', kind: 'text', from: 'W', to: 'X' },
      ],
    ],
  ])('%j', (change, rows) => {
    expect(settingsChanges(work, { ...fields, ...(change as Partial<SettingsFields>) })).toEqual(rows)
  })
})

describe('SettingsDialog editing', () => {
  it('shows a name error as typed, disables saving, and saves with Enter once it is fixed', async () => {
    vi.useFakeTimers()
    const { api, host } = setUp()
    await openOn(api)
    expect(wrapper!.find('.dialog-title').text()).toBe('工作号 的设置')
    expect(saveButton().attributes('disabled')).toBeDefined() // nothing changed yet
    await nameInput().setValue('店铺号')
    expect(wrapper!.find('.field-error').text()).toBe('已经有同名分身了')
    expect(saveButton().attributes('disabled')).toBeDefined()
    await nameInput().setValue('一二三四五六七八九十一二三四五六七八九十')
    expect(wrapper!.find('.field-error').text()).toBe('名称最多 16 个字')
    await nameInput().setValue('工作号')
    expect(wrapper!.find('.field-error').exists()).toBe(false)
    await nameInput().setValue('新号')
    expect(saveButton().attributes('disabled')).toBeUndefined()
    await nameInput().trigger('keydown', { key: 'Enter', keyCode: 229 })
    await nameInput().trigger('compositionstart')
    await nameInput().trigger('keydown', { key: 'Enter' })
    expect(callsOf(host, 'rename_instance')).toHaveLength(0)
    await nameInput().trigger('compositionend')
    await nameInput().trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(callsOf(host, 'rename_instance')).toEqual([{ id: 'tq2', name: '新号' }])
    expect(dialogOpen()).toBe(false)
  })

  it('renders the preview for the first character and the badge, debounced', async () => {
    vi.useFakeTimers()
    const { api, host } = setUp({}, (ctx) => (ctx.instances.value = [{ ...work, badgeLabel: '' }, shop]))
    await openOn(api, { ...work, badgeLabel: '' })
    expect(previewSrc()).toBe('data:blue||text|工作号')
    expect(wrapper!.find('.preview-caption').text()).toBe('预览')
    await nameInput().setValue('工作')
    await vi.advanceTimersByTimeAsync(300)
    expect(callsOf(host, 'preview_icon')).toHaveLength(1) // same first character
    await nameInput().setValue('家')
    await vi.advanceTimersByTimeAsync(259)
    expect(callsOf(host, 'preview_icon')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(previewSrc()).toBe('data:blue||text|家')
    expect(wrapper!.text()).toContain('最多 2 个字，留空就用名字首字「家」')

    await badgeInput().setValue('a ') // kept with its space, within the limit
    expect(badgeInput().element.value).toBe('a ')
    await badgeInput().setValue('a b c')
    expect(badgeInput().element.value).toBe('ab')
    await badgeInput().trigger('compositionstart')
    badgeInput().element.value = 'ab x y'
    await badgeInput().trigger('input', { isComposing: true })
    expect(badgeInput().element.value).toBe('ab x y')
    await badgeInput().trigger('compositionend')
    expect(badgeInput().element.value).toBe('ab')
    await vi.advanceTimersByTimeAsync(260)
    await flushPromises()
    expect(previewSrc()).toBe('data:blue|ab|text|家')
  })

  it('keeps only the answer to the latest preview request, and none after closing', async () => {
    vi.useFakeTimers()
    const answers: ReturnType<typeof deferred<string>>[] = []
    const { api, ctx } = setUp({
      preview_icon: () => {
        const answer = deferred<string>()
        answers.push(answer)
        return answer.promise
      },
    })
    await openOn(api)
    await wrapper!.find('.dot[title=red]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    await wrapper!.find('.dot[title=cyan]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(answers).toHaveLength(3)
    expect(wrapper!.find('.preview-caption').text()).toBe('生成中…')
    answers[2].resolve('data:cyan')
    answers[1].resolve('data:red') // late: dropped
    answers[0].reject('生成预览中断：late') // late failure: no toast
    await flushPromises()
    expect(previewSrc()).toBe('data:cyan')
    expect(wrapper!.find('.preview-caption').text()).toBe('预览')
    expect(ctx.toast.value).toBeNull()

    await wrapper!.find('.dot[title=green]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    await closeButton().trigger('click') // dirty: the prompt asks
    await prompt().findAll('.btn').at(0)!.trigger('click') // 不保存
    answers[3].reject('生成预览中断：after close')
    await flushPromises()
    expect(dialogOpen()).toBe(false)
    expect(ctx.toast.value).toBeNull()
  })

  it('shows a failed preview of the shown instance as an error toast', async () => {
    vi.useFakeTimers()
    const { api, ctx } = setUp({
      preview_icon: () => {
        throw '没有找到官方微信，画不了图标'
      },
    })
    await openOn(api)
    expect(ctx.toast.value).toEqual({ text: '没有找到官方微信，画不了图标', type: 'err' })
    expect(wrapper!.find('.preview-empty').exists()).toBe(true)
  })

  it('closes when its instance vanishes from the list', async () => {
    vi.useFakeTimers()
    const { api, ctx } = setUp()
    await openOn(api)
    await nameInput().setValue('新号')
    ctx.instances.value = [shop]
    await flushPromises()
    expect(dialogOpen()).toBe(false)
    ctx.instances.value = [work, shop]
    await flushPromises()
    expect(dialogOpen()).toBe(false)
  })
})

describe('SettingsDialog saving and the unsaved-changes prompt', () => {
  it('asks before dropping edits, lists them, and goes back or away', async () => {
    vi.useFakeTimers()
    const { api } = setUp()
    await openOn(api)
    await wrapper!.find('.dot-none').trigger('click')
    await closeButton().trigger('click')
    expect(prompt().find('.head-title').text()).toBe('还有修改没保存')
    expect(prompt().findAll('.change').map((c) => c.text())).toEqual(['角标显示 → 不显示'])
    await prompt().findAll('.dialog-actions .btn').at(1)!.trigger('click') // 继续修改
    expect(prompt().exists()).toBe(false)
    expect(dialogOpen()).toBe(true)
    expect(wrapper!.find('.dot-none').classes()).toContain('active')

    await nameInput().setValue('店铺号')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(prompt().find('.confirm-warn').text()).toBe('名称还有问题（已经有同名分身了），先改好才能保存')
    expect(prompt().find('.btn-primary').attributes('disabled')).toBeDefined()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })) // only the prompt hears it
    await flushPromises()
    expect(prompt().exists()).toBe(false)
    expect(dialogOpen()).toBe(true)
  })

  it('closes at once when nothing changed', async () => {
    vi.useFakeTimers()
    const { api } = setUp()
    await openOn(api)
    await nameInput().setValue('工作号 ') // trims to the same name
    await closeButton().trigger('click')
    expect(dialogOpen()).toBe(false)
    expect(prompt().exists()).toBe(false)
  })

  it('renames, then changes the icon, with one success toast, from the prompt', async () => {
    vi.useFakeTimers()
    const { api, ctx, host } = setUp()
    await openOn(api)
    await nameInput().setValue(' 新号 ')
    await wrapper!.find('.dot[title=red]').trigger('click')
    await closeButton().trigger('click')
    expect(prompt().findAll('.change').map((c) => c.text())).toEqual(['名称工作号 → 新号', '角标颜色→'])
    await prompt().find('.btn-primary').trigger('click')
    await flushPromises()
    expect(host.invoke.mock.calls.map((c) => c[0]).filter((c) => !['preview_icon', 'list_custom_colors'].includes(c))).toEqual([
      'rename_instance',
      'list_instances',
      'set_instance_icon',
      'list_instances',
    ])
    expect(callsOf(host, 'set_instance_icon')).toEqual([{ id: 'tq2', color: 'red', badgeLabel: 'W', badgeMode: 'text' }])
    expect(ctx.toast.value).toEqual({ text: '「工作号」已改名为「新号」，图标也换好了', type: 'ok' })
  })

  it.each([
    [
      'a failed rename tries no icon change',
      { rename_instance: () => { throw '写入配置失败：拒绝访问' } },
      0,
      { title: '给「工作号」改名失败', action: '把分身「工作号」改名为「新号」', instanceId: 'tq2', error: '写入配置失败：拒绝访问' },
    ],
    [
      'a failed icon change after a rename says the name is changed',
      { set_instance_icon: () => { throw '图标换好了，但桌面快捷方式没跟着换：拒绝访问' } },
      1,
      {
        title: '名字已改成「新号」，但图标没换成',
        action: '给分身「新号」换图标',
        instanceId: 'tq2',
        error: '图标换好了，但桌面快捷方式没跟着换：拒绝访问',
      },
    ],
  ])('%s', async (_what, replies, iconCalls, failure) => {
    vi.useFakeTimers()
    const { api, ctx, host } = setUp(replies)
    await openOn(api)
    await nameInput().setValue('新号')
    await wrapper!.find('.dot[title=red]').trigger('click')
    await saveButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'set_instance_icon')).toHaveLength(iconCalls)
    expect(ctx.failure.value).toEqual(failure)
  })

  it('a failed reload after the rename still changes the icon, and says so', async () => {
    vi.useFakeTimers()
    let reloads = 0
    const { api, ctx, host } = setUp({
      list_instances: () => {
        reloads += 1
        if (reloads === 1) throw '读取分身列表失败'
        return [{ ...work, name: '新号', color: 'red' }, shop]
      },
    })
    await openOn(api)
    await nameInput().setValue('新号')
    await wrapper!.find('.dot[title=red]').trigger('click')
    await saveButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'set_instance_icon')).toEqual([{ id: 'tq2', color: 'red', badgeLabel: 'W', badgeMode: 'text' }])
    expect(ctx.toast.value).toEqual({ text: '「工作号」已改名为「新号」，图标也换好了', type: 'ok' })
    expect(ctx.busy.value).toBe(false)
  })

  it('holds the operation across the rename and the icon change: nothing else starts in between', async () => {
    vi.useFakeTimers()
    const reload = deferred<InstanceView[]>()
    let reloads = 0
    const { api, ctx, host } = setUp({
      list_instances: () => (++reloads === 1 ? reload.promise : [work, shop]),
      start_instance: null,
    })
    await openOn(api)
    await nameInput().setValue('新号')
    await wrapper!.find('.dot[title=red]').trigger('click')
    await saveButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'rename_instance')).toHaveLength(1)
    expect(ctx.busy.value).toBe(true) // the rename's reload is still on its way
    ctx.openInstance(shop)
    reload.resolve([{ ...work, name: '新号' }, shop])
    await flushPromises()
    expect(callsOf(host, 'start_instance')).toHaveLength(0)
    expect(callsOf(host, 'set_instance_icon')).toHaveLength(1)
    expect(ctx.toast.value?.text).toBe('「工作号」已改名为「新号」，图标也换好了')
  })

  it('keeps delete and save disabled while this instance\'s shortcut is being written', async () => {
    vi.useFakeTimers()
    const written = deferred<null>()
    const { api, host } = setUp({ create_shortcut: () => written.promise })
    await openOn(api)
    await nameInput().setValue('新号')
    const deleteButton = () => wrapper!.find('.btn-soft-danger')
    expect(saveButton().attributes('disabled')).toBeUndefined()
    await wrapper!.find('.split-row .btn').trigger('click')
    expect(saveButton().attributes('disabled')).toBeDefined()
    expect(deleteButton().attributes('disabled')).toBeDefined()
    await nameInput().trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(callsOf(host, 'rename_instance')).toHaveLength(0)
    expect(dialogOpen()).toBe(true)
    written.resolve(null)
    await flushPromises()
    expect(saveButton().attributes('disabled')).toBeUndefined()
    expect(deleteButton().attributes('disabled')).toBeUndefined()
  })

  it('changes only the icon with its own toast, the badge text sent as typed', async () => {
    vi.useFakeTimers()
    const { api, ctx, host } = setUp()
    await openOn(api)
    await badgeInput().setValue('a ')
    await saveButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'rename_instance')).toHaveLength(0)
    expect(callsOf(host, 'set_instance_icon')).toEqual([{ id: 'tq2', color: 'blue', badgeLabel: 'a ', badgeMode: 'text' }])
    expect(ctx.toast.value).toEqual({ text: '「工作号」的图标换好了', type: 'ok' })
  })

  it('makes the shortcut without an operation and stays open; shows a refusal as a toast', async () => {
    vi.useFakeTimers()
    let refuse = false
    const { api, ctx, host } = setUp(
      {
        create_shortcut: () => {
          if (refuse) throw '桌面上已经有一个叫「店铺号」的快捷方式，不是Tessaro放的。'
          return null
        },
      },
      (c) => (c.instances.value = [work, shop]),
    )
    await openOn(api, shop)
    const button = wrapper!.find('.split-row .btn')
    expect(wrapper!.find('.split-row .tag').text()).toBe('未创建')
    expect(button.text()).toBe('创建快捷方式')
    host.invoke.mockClear()
    await button.trigger('click')
    await flushPromises()
    expect(ctx.toast.value).toEqual({ text: '已在桌面放好「店铺号」的快捷方式', type: 'ok' })
    expect(host.invoke.mock.calls.map((c) => c[0]).filter((c) => c !== 'preview_icon')).toEqual(['create_shortcut', 'list_instances'])
    expect(ctx.busy.value).toBe(false)
    expect(dialogOpen()).toBe(true)
    refuse = true
    await button.trigger('click')
    await flushPromises()
    expect(ctx.toast.value).toEqual({ text: '桌面上已经有一个叫「店铺号」的快捷方式，不是Tessaro放的。', type: 'err' })
  })

  it('a double click on the shortcut button writes the shortcut once; a later click writes it again', async () => {
    vi.useFakeTimers()
    const answer = deferred<null>()
    const { api, host } = setUp({ create_shortcut: () => answer.promise })
    await openOn(api, shop)
    const button = wrapper!.find('.split-row .btn')
    await button.trigger('click')
    await button.trigger('click')
    answer.resolve(null)
    await flushPromises()
    expect(callsOf(host, 'create_shortcut')).toEqual([{ id: 'tq3' }])
    await button.trigger('click')
    await flushPromises()
    expect(callsOf(host, 'create_shortcut')).toHaveLength(2)
  })

  it('deletes through the confirmation, dropping edits without asking', async () => {
    vi.useFakeTimers()
    const { api, ctx } = setUp()
    await openOn(api)
    await nameInput().setValue('新号')
    await wrapper!.find('.btn-soft-danger').trigger('click')
    expect(dialogOpen()).toBe(false)
    expect(prompt().exists()).toBe(false)
    expect(ctx.confirm.value).toMatchObject({ title: '删除分身', target: { id: 'tq2', name: '工作号' } })
  })
})
