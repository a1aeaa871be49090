import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { AppContext } from '../lib/appContext'
import { useCreateDialog } from '../lib/createDialog'
import type { InstanceView } from '../lib/types'
import { callsOf, cleanUpDialogs, deferred, installHost, instance, mountWithContext } from '../test/dialogHarness'
import CreateDialog from './CreateDialog.vue'

let wrapper: VueWrapper | undefined

afterEach(cleanUpDialogs)

// The store numbers new instances from tq10 in these tests.
let nextIndex = 10
function created(args: Record<string, unknown>): InstanceView {
  return instance(`tq${nextIndex++}`, String(args.name))
}

function setUp(replies: Record<string, unknown> = {}, prepare: (ctx: AppContext) => void = () => {}) {
  nextIndex = 10
  const host = installHost({
    list_custom_colors: [],
    list_instances: [],
    create_instance: created,
    create_shortcut: null,
    preview_icon: (args: Record<string, unknown>) => `data:image/png;base64,${args.color}`,
    ...replies,
  })
  const mounted = mountWithContext(CreateDialog, useCreateDialog, prepare)
  wrapper = mounted.wrapper
  return { host, ...mounted }
}

// For tests that read a row's coloured square: no preview image ever replaces it, however slow
// the machine is.
const noPreview = { preview_icon: () => Promise.reject('no preview') }

const names = () => wrapper!.findAll<HTMLInputElement>('.draft-name')
const badges = () => wrapper!.findAll<HTMLInputElement>('.draft-badge')
const submitButton = () => wrapper!.find('.dialog-actions .btn-primary')
const addButton = () => wrapper!.find('.add-row')
const errorLine = () => wrapper!.find('.create-error')

async function open(api: { openCreateDialog(): void }) {
  api.openCreateDialog()
  await flushPromises()
}

describe('CreateDialog rows', () => {
  it('proposes free names and colours and fills exactly the free slots', async () => {
    const existing = [
      instance('tq2', '工作号', { color: 'blue' }),
      instance('tq3', '个人号', { color: 'green' }),
      ...[4, 5, 6, 7, 8, 9].map((n) => instance(`tq${n}`, `n${n}`, { color: 'blue' })),
    ]
    const { api } = setUp(noPreview, (ctx) => (ctx.instances.value = existing))
    await open(api)
    expect(wrapper!.find('.create-sub').text()).toContain('还能建 2 个')
    expect(names().map((n) => n.element.value)).toEqual(['店铺号'])
    await addButton().trigger('click')
    await flushPromises()
    expect(names()[1].element.value).toBe('')
    expect(names()[1].attributes('placeholder')).toBe('例如 工作号')
    expect(document.activeElement).toBe(names()[1].element)
    // Orange then red: blue and green are taken by the instances.
    expect(wrapper!.findAll('.draft-square').map((s) => s.attributes('style'))).toEqual([
      expect.stringContaining('rgb(245, 158, 11)'),
      expect.stringContaining('rgb(239, 68, 68)'),
    ])
    expect(addButton().text()).toBe('已经加满了')
    expect(addButton().attributes('disabled')).toBeDefined()
  })

  it('does not open when no slot is free, and replaces the last deleted row', async () => {
    const full = Array.from({ length: 10 }, (_, n) => instance(`tq${n + 2}`, `n${n}`))
    const { api, ctx } = setUp({}, (c) => (c.instances.value = full))
    await open(api)
    expect(wrapper!.find('.create-dialog').exists()).toBe(false)

    ctx.instances.value = []
    await open(api)
    await names()[0].setValue('甲')
    await wrapper!.find('.draft-del').trigger('click')
    expect(names().map((n) => n.element.value)).toEqual(['工作号'])
  })

  it('moves with Enter, submits with Ctrl+Enter, and ignores keys of a composition', async () => {
    const { api, host } = setUp()
    await open(api)
    await names()[0].trigger('keydown', { key: 'Enter', isComposing: true })
    await names()[0].trigger('keydown', { key: 'Enter', keyCode: 229 })
    expect(names()).toHaveLength(1)
    await names()[0].trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(names()).toHaveLength(2)
    expect(document.activeElement).toBe(names()[1].element)
    names()[0].element.focus()
    await names()[0].trigger('keydown', { key: 'Enter' }) // not the last row: only focus moves
    await flushPromises()
    expect(names()).toHaveLength(2)
    expect(document.activeElement).toBe(names()[1].element)

    await badges()[1].trigger('keydown', { key: 'Enter', ctrlKey: true })
    await flushPromises()
    expect(callsOf(host, 'create_instance').map((a) => a.name)).toEqual(['工作号', '个人号'])
  })

  it('takes composed text only when the composition ends', async () => {
    const { api } = setUp(noPreview)
    await open(api)
    const name = names()[0]
    await name.trigger('compositionstart')
    name.element.value = 'gong'
    await name.trigger('input', { isComposing: true })
    const square = () => wrapper!.find('.draft-square').text()
    expect(square()).toBe('工') // still the old name's label
    name.element.value = '公司'
    await name.trigger('compositionend')
    expect(square()).toBe('公')

    const badge = badges()[0]
    await badge.trigger('compositionstart')
    badge.element.value = 'a b c'
    await badge.trigger('input', { isComposing: true })
    expect(badge.element.value).toBe('a b c') // untouched while composing
    await badge.trigger('compositionend')
    expect(badge.element.value).toBe('ab')
    expect(square()).toBe('ab')
    await badge.setValue('x y')
    expect(badge.element.value).toBe('xy')
  })

  it('keeps the shortcut choice across openings', async () => {
    const { api, host } = setUp()
    await open(api)
    await wrapper!.find('.shortcut-check input').setValue(false)
    await wrapper!.find('.dialog-actions .btn-plain').trigger('click')
    await open(api)
    expect((wrapper!.find('.shortcut-check input').element as HTMLInputElement).checked).toBe(false)
    await submitButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'create_instance')).toHaveLength(1)
    expect(callsOf(host, 'create_shortcut')).toHaveLength(0)
  })
})

describe('CreateDialog submit', () => {
  it.each([
    [['店铺号', '店铺号'], '第 2 行「店铺号」：这一批里名字重复了'],
    [['微信'], '别用和官方微信一样的名字，容易搞混'],
  ])('%j is refused in the dialog: %s', async (typed, message) => {
    const { api, host } = setUp()
    await open(api)
    for (const [i, text] of typed.entries()) {
      if (i > 0) await addButton().trigger('click')
      await names()[i].setValue(text)
    }
    await submitButton().trigger('click')
    expect(errorLine().text()).toBe(message)
    expect(callsOf(host, 'create_instance')).toHaveLength(0)
    await names()[0].setValue('甲')
    expect(errorLine().exists()).toBe(false) // typing clears it
  })

  it('labels the button by the named rows and sends trimmed names with trimmed badges', async () => {
    const { api, host } = setUp()
    await open(api)
    await addButton().trigger('click')
    await addButton().trigger('click')
    await names()[1].setValue('')
    await names()[2].setValue('  店铺号 ')
    expect(submitButton().text()).toBe('创建 2 个')
    await wrapper!.find('.draft-row:nth-child(1) .dot-none').trigger('click')
    await submitButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'create_instance')).toEqual([
      { name: '工作号', color: 'blue', badgeLabel: '', badgeMode: 'none' },
      { name: '店铺号', color: 'orange', badgeLabel: '', badgeMode: 'text' },
    ])
  })

  it('creates one row after another under the mask, then reloads and says so', async () => {
    const first = deferred<InstanceView>()
    const { api, ctx, host } = setUp({
      create_instance: (args: Record<string, unknown>) => (args.name === '工作号' ? first.promise : created(args)),
    })
    await open(api)
    await addButton().trigger('click')
    await submitButton().trigger('click')
    await flushPromises()
    expect(wrapper!.find('.create-dialog').exists()).toBe(false)
    expect(ctx.busy.value).toBe(true)
    expect(ctx.progressPrefix.value).toBe('第 1 个 / 共 2 个 · ')
    expect(ctx.progress.value).toEqual({ message: '准备中…', percent: 5 })
    expect(callsOf(host, 'create_instance')).toHaveLength(1) // strictly one at a time
    first.resolve(instance('tq2', '工作号'))
    await flushPromises()
    expect(host.invoke.mock.calls.map((c) => c[0]).filter((c) => c !== 'preview_icon' && c !== 'list_custom_colors')).toEqual([
      'create_instance',
      'create_shortcut',
      'create_instance',
      'create_shortcut',
      'list_instances',
    ])
    expect(callsOf(host, 'create_shortcut')).toEqual([{ id: 'tq2' }, { id: 'tq10' }])
    expect([ctx.busy.value, ctx.progress.value, ctx.progressPrefix.value]).toEqual([false, null, ''])
    expect(ctx.toast.value).toEqual({ text: '已创建 2 个分身', type: 'ok' })
  })

  it.each([
    ['a short reason as a toast', '已经有同名分身了，换个名字', { text: '已建好 2 个，「个人号」失败：已经有同名分身了，换个名字', type: 'err' }, null],
    [
      'any other reason in the failure dialog',
      '保存配置失败：拒绝访问 (os error 5)',
      null,
      { title: '已建好 2 个，创建「个人号」失败', action: '创建分身「个人号」', error: '保存配置失败：拒绝访问 (os error 5)' },
    ],
  ])('goes on after a failed row and reports %s', async (_what, reason, toast, failure) => {
    const { api, ctx, host } = setUp({
      create_instance: (args: Record<string, unknown>) => {
        if (args.name === '个人号') throw reason
        return created(args)
      },
    })
    await open(api)
    await addButton().trigger('click')
    await addButton().trigger('click')
    await submitButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'create_instance')).toHaveLength(3)
    expect(ctx.toast.value).toEqual(toast)
    expect(ctx.failure.value).toEqual(failure)
  })

  it('after a failed start, holds the operation while it asks for the risk notice, then creates the rows', async () => {
    const status = deferred<string>()
    const { api, ctx, host } = setUp({ risk_notice_status: () => status.promise, start_instance: null }, (c) => {
      c.acknowledged.value = null // the start never reached its risk check
    })
    await open(api)
    await submitButton().trigger('click')
    await flushPromises()
    expect(wrapper!.find('.create-dialog').exists()).toBe(false)
    const opened = vi.fn(async () => null)
    expect(await ctx.runOperation(opened, null)).toBeNull() // an operation started meanwhile
    expect(opened).not.toHaveBeenCalled()
    status.resolve('2026-12-01 10:00')
    await flushPromises()
    expect(callsOf(host, 'create_instance')).toEqual([{ name: '工作号', color: 'blue', badgeLabel: '', badgeMode: 'text' }])
    expect(ctx.toast.value).toEqual({ text: '已创建「工作号」', type: 'ok' })
  })

  it('rows confirmed in the risk notice while another operation runs come back in the dialog with the reason', async () => {
    const { api, ctx, host } = setUp()
    const rows = [
      { id: 1, name: '工作号', badge: '', color: 'blue', badgeMode: 'text' as const },
      { id: 2, name: '个人号', badge: 'G', color: 'red', badgeMode: 'text' as const },
    ]
    ctx.busy.value = true
    await api.createInstances(rows)
    await flushPromises()
    expect(callsOf(host, 'create_instance')).toHaveLength(0)
    expect(names().map((n) => n.element.value)).toEqual(['工作号', '个人号'])
    expect(errorLine().text()).toBe('还有别的操作没结束，分身还没建，等它结束后再点创建')
  })

  it('reports a refused shortcut after all rows were created', async () => {
    const { api, ctx } = setUp({
      create_shortcut: (args: Record<string, unknown>) => {
        if (args.id === 'tq11') throw '桌面上已经有一个叫「个人号」的快捷方式，不是Tessaro放的。'
        return null
      },
    })
    await open(api)
    await addButton().trigger('click')
    await submitButton().trigger('click')
    await flushPromises()
    expect(ctx.toast.value).toEqual({
      text: '分身建好了，但桌面快捷方式没放成，可以到分身「设置」里重新创建。「个人号」：桌面上已经有一个叫「个人号」的快捷方式，不是Tessaro放的。',
      type: 'err',
    })
  })

  // known: what the start-up check found (null: it never ran); status: risk_notice_status's answer.
  it.each([
    ['never acknowledged', false, null, true],
    ['not checked, never acknowledged', null, '', true],
    ['not checked, the status call fails', null, new Error('读取配置失败'), true],
    ['not checked, acknowledged in an earlier run', null, '2026-12-01 10:00', false],
  ])('%s: the rows go to the risk notice or are created', async (_name, known, status, notice) => {
    const reply = status instanceof Error ? () => Promise.reject(status.message) : status
    const { api, ctx, host } = setUp({ risk_notice_status: reply }, (c) => (c.acknowledged.value = known))
    await open(api)
    await names()[0].setValue(' 甲 ')
    await submitButton().trigger('click')
    await flushPromises()
    expect(ctx.noticeOpen.value).toBe(notice)
    expect(callsOf(host, 'risk_notice_status')).toHaveLength(known === null ? 1 : 0)
    if (notice) {
      expect(ctx.noticeScene.value).toBe('create')
      expect(ctx.pendingDrafts.value?.map((r) => r.name)).toEqual(['甲'])
      expect(callsOf(host, 'create_instance')).toHaveLength(0)
    } else {
      expect(callsOf(host, 'create_instance').map((a) => a.name)).toEqual(['甲'])
    }
  })
})

describe('CreateDialog previews and colours', () => {
  it('asks once per signature after typing settles, and again after a failure', async () => {
    vi.useFakeTimers()
    let fail = true
    const { api, host } = setUp({
      preview_icon: (args: Record<string, unknown>) => {
        if (fail) throw '生成预览中断：cancelled'
        return `data:${args.color}`
      },
    })
    await open(api)
    await vi.advanceTimersByTimeAsync(200)
    expect(callsOf(host, 'preview_icon')).toEqual([{ name: '工作号', label: '', color: 'blue', size: 96, badgeMode: 'text' }])
    expect(wrapper!.find('img').exists()).toBe(false)

    fail = false
    await names()[0].setValue('工作')
    await names()[0].setValue('工作号2')
    await vi.advanceTimersByTimeAsync(199)
    expect(callsOf(host, 'preview_icon')).toHaveLength(1) // still debouncing
    await vi.advanceTimersByTimeAsync(1)
    expect(callsOf(host, 'preview_icon')).toHaveLength(2)
    expect(wrapper!.find('img').attributes('src')).toBe('data:blue')

    await names()[0].setValue('工作号3') // same label: cached
    await addButton().trigger('click')
    await names()[1].setValue('工具') // another row with the same signature shares it
    await vi.advanceTimersByTimeAsync(200)
    expect(callsOf(host, 'preview_icon')).toHaveLength(3) // only the new row's default colour
    expect(wrapper!.findAll('img')).toHaveLength(2)
  })

  it('asks for nothing while WeChat is missing', async () => {
    vi.useFakeTimers()
    const { api, host } = setUp({}, (ctx) => (ctx.environment.value = { ...ctx.environment.value!, wechatInstalled: false }))
    await open(api)
    await vi.advanceTimersByTimeAsync(500)
    expect(callsOf(host, 'preview_icon')).toHaveLength(0)
  })

  it.each([
    ['a preset colour stays a hex, saves nothing and marks no dot', '#3b82f6', '#3B82F6', [], 0],
    ['a new colour becomes a custom dot', '#12ab34', '#12AB34', ['#12AB34'], 1],
  ])('picker: %s', async (_what, picked, stored, custom, saves) => {
    const { api, ctx, host } = setUp({ add_custom_color: (args: Record<string, unknown>) => [args.color] })
    await open(api)
    await wrapper!.find('input[type=color]').setValue(picked)
    await flushPromises()
    await submitButton().trigger('click')
    await flushPromises()
    expect(callsOf(host, 'add_custom_color')).toHaveLength(saves)
    expect(ctx.customColors.value).toEqual(custom)
    expect(callsOf(host, 'create_instance')[0]).toMatchObject({ color: stored, badgeMode: 'text' })
  })

  it('marks the chosen dot, and no dot without a badge', async () => {
    const { api } = setUp(noPreview)
    await open(api)
    const active = () => wrapper!.findAll('.dot.active').map((d) => d.attributes('title'))
    expect(active()).toEqual(['blue'])
    await wrapper!.find('.dot[title=red]').trigger('click')
    expect(active()).toEqual(['red'])
    await wrapper!.find('.dot-none').trigger('click')
    expect(active()).toEqual(['这个分身不加角标'])
    expect(badges()[0].attributes('disabled')).toBeDefined()
    expect(badges()[0].attributes('placeholder')).toBe('—')
    expect(wrapper!.find('.draft-square').text()).toBe('')
  })
})
