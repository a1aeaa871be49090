import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import App from './App.vue'
import type { AppContext } from './lib/appContext'
import { colors, env, instance } from './test/fixtures'
import { deferred } from './test/dialogHarness'
import { installFakeHost, removeHost } from './test/fakeHost'


let wrapper: VueWrapper | undefined

// Counts re-renders of the instance cards.
let cardUpdates = 0
const countCardUpdates = {
  updated(this: { $options: { __name?: string } }) {
    if (this.$options.__name === 'InstanceCard') cardUpdates += 1
  },
}

async function start(
  replies: Record<string, unknown> = {},
  prepare: (host: ReturnType<typeof installFakeHost>) => void = () => {},
) {
  const host = installFakeHost({
    get_env_status: env,
    list_colors: colors,
    list_instances: [],
    risk_notice_status: '2026-12-01 10:00',
    preview_icon: new Error('no preview here'),
    collect_diagnostic: '【Tessaro 诊断信息】\n完整',
    report_failure: null,
    ...replies,
  })
  prepare(host)
  wrapper = mount(App, { attachTo: document.body, global: { mixins: [countCardUpdates] } })
  await flushPromises()
  const ctx = (wrapper.vm as unknown as { ctx: AppContext }).ctx
  return { host, wrapper, ctx }
}

function escape(): void {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
}

function button(w: VueWrapper, text: string) {
  const found = w.findAll('button').find((b) => b.text().trim() === text)
  if (!found) throw new Error(`no button ${text}`)
  return found
}

describe('App', () => {
  afterEach(() => {
    wrapper?.unmount()
    wrapper = undefined
    removeHost()
    vi.useRealTimers()
    document.body.replaceChildren()
  })

  it('shows the cards with their state after the first load', async () => {
    const { wrapper } = await start({
      list_instances: [instance('tq2', { name: '工作号', running: true, hasAccount: true }), instance('tq3', { name: '个人号', version: null })],
    })
    expect(wrapper.find('.list-stat').text()).toBe('2 个 · 1 个运行中')
    const cards = wrapper.findAll('.instance-card')
    expect(cards.map((c) => c.find('.card-name').text())).toEqual(['工作号', '个人号'])
    expect(cards[0].find('.tag').text()).toBe('运行中')
    expect(cards[0].find('.info-line').text()).toBe('微信 4.0.6.10 · 2026-12-14 08:00 · 已登录过微信号')
    expect(cards[1].find('.info-line').text()).toBe('版本未知 · 2026-12-14 08:00 · 还没登录')
    expect(cards[0].findAll('button').map((b) => b.text())).toEqual(['退出', '设置'])
    expect(cards[1].findAll('button').map((b) => b.text())).toEqual(['打开', '设置'])
    expect(wrapper.find('.count').text()).toBe('2')
  })

  it('a poll that changes nothing re-renders no card and asks for no icon; a change re-renders its card only', async () => {
    vi.useFakeTimers()
    const list = [instance('tq2'), instance('tq3')]
    const { wrapper, host } = await start({ list_instances: list, preview_icon: 'data:image/png;base64,AA' })
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.findAll('img.icon-img')).toHaveLength(2)
    const changes: MutationRecord[] = []
    const observer = new MutationObserver((records) => changes.push(...records))
    observer.observe(wrapper.find('.cards').element, { subtree: true, childList: true, attributes: true, characterData: true })
    host.invoke.mockClear()
    cardUpdates = 0
    await vi.advanceTimersByTimeAsync(2500)
    await flushPromises()
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['list_instances'])
    expect(cardUpdates).toBe(0)

    host.invoke.mockImplementation(async (cmd: string) =>
      cmd === 'list_instances' ? [instance('tq2'), instance('tq3', { running: true })] : 'data:image/png;base64,AA',
    )
    await vi.advanceTimersByTimeAsync(2500)
    await flushPromises()
    observer.disconnect()
    expect(cardUpdates).toBe(1)
    expect(changes.length).toBeGreaterThan(0)
    expect(changes.every((m) => wrapper.findAll('.instance-card')[1].element.contains(m.target))).toBe(true)
    expect(host.invoke.mock.calls.filter((c) => c[0] === 'preview_icon')).toHaveLength(0)
  })

  it('without WeChat: the banner, both create buttons disabled, coloured squares', async () => {
    const { wrapper } = await start({ get_env_status: { ...env, wechatInstalled: false } })
    expect(wrapper.find('.banner').text()).toContain('没有找到官方微信')
    expect(button(wrapper, '新建分身').attributes('disabled')).toBeDefined()
    expect(button(wrapper, '创建第一个').attributes('disabled')).toBeDefined()
  })

  it('Escape closes the support dialog over a failure dialog first, then the failure dialog', async () => {
    const { wrapper, ctx } = await start()
    ctx.routeError('打开任务中断：boom', { title: '打开「甲」失败', action: '打开分身「甲」' })
    await flushPromises()
    await button(wrapper, '联系客服').trigger('click') // the failure dialog's button
    await flushPromises()
    expect(wrapper.find('.service-panel').exists()).toBe(true)
    escape()
    await flushPromises()
    expect(wrapper.find('.service-panel').exists()).toBe(false)
    expect(wrapper.find('.failure-dialog').exists()).toBe(true)
    escape()
    await flushPromises()
    expect(wrapper.find('.failure-dialog').exists()).toBe(false)
  })

  it('Escape closes the support dialog first even when a failure dialog mounted under it later', async () => {
    const { wrapper, host } = await start({ list_instances: [instance('tq2', { name: '甲' })] })
    const opening = deferred<null>()
    host.invoke.mockImplementationOnce(() => opening.promise)
    await button(wrapper, '打开').trigger('click')
    await wrapper.find('.sidebar .service-btn').trigger('click')
    await flushPromises()
    opening.reject('打开任务中断：boom')
    await flushPromises()
    expect(wrapper.find('.failure-dialog').exists()).toBe(true)
    escape()
    await flushPromises()
    expect(wrapper.find('.service-panel').exists()).toBe(false)
    expect(wrapper.find('.failure-dialog').exists()).toBe(true)
  })

  it('Escape meant for the start-up risk notice leaves an update dialog that mounted under it', async () => {
    const found = deferred<void>()
    const { wrapper, ctx } = await start({ list_instances: [instance('tq2')], risk_notice_status: '' }, (host) => {
      host.offerUpdate('0.4.17')
      const offer = host.updater.check.getMockImplementation()!
      host.updater.check.mockImplementationOnce(async () => {
        await found.promise
        return offer()
      })
    })
    expect(ctx.noticeOpen.value).toBe(true)
    found.resolve()
    await flushPromises()
    expect(wrapper.find('.update-dialog').exists()).toBe(true)
    escape()
    await flushPromises()
    expect(ctx.noticeOpen.value).toBe(false)
    expect(wrapper.find('.update-dialog').exists()).toBe(true)
  })

  it('an update found during an operation is offered only once it has ended', async () => {
    const { wrapper, ctx, host } = await start({ delete_instance: null })
    const deleting = deferred<null>()
    host.invoke.mockImplementationOnce(() => deleting.promise)
    void ctx.runOperation(() => host.invoke('delete_instance', { id: 'tq2', deleteData: false }), '已删除「甲」')
    host.offerUpdate('0.4.17')
    await ctx.updates.checkForUpdate(true)
    await flushPromises()
    expect(wrapper.find('.progress-mask').exists()).toBe(true)
    expect(wrapper.find('.update-dialog').exists()).toBe(false)
    deleting.resolve(null)
    await flushPromises()
    expect(wrapper.find('.progress-mask').exists()).toBe(false)
    expect(wrapper.find('.update-dialog').exists()).toBe(true)
  })

  it('a failure dialog closed while its support request is pending does not bring the support dialog back', async () => {
    const { wrapper, ctx, host } = await start()
    const collected = deferred<string>()
    host.invoke.mockImplementationOnce(() => collected.promise)
    ctx.routeError('写入失败', { title: '删除「甲」失败', action: '删除分身「甲」', instanceId: 'tq2' })
    await flushPromises()
    await wrapper.findAll('.failure-actions button')[2].trigger('click') // 联系客服, while collecting
    expect(ctx.serviceOpen.value).toBe(true)
    escape() // the support dialog
    await flushPromises()
    escape() // the failure dialog
    await flushPromises()
    expect(wrapper.find('.failure-dialog').exists()).toBe(false)
    collected.resolve('完整诊断')
    await flushPromises()
    expect(ctx.serviceOpen.value).toBe(false)
    expect(host.invoke).toHaveBeenCalledWith('report_failure', { action: '删除分身「甲」', error: '写入失败', content: '完整诊断' })
  })

  it('the failure dialog collects, reports once, and a service request during collection gets the full text', async () => {
    const { wrapper, ctx, host } = await start()
    let finish: (text: string) => void = () => {}
    host.invoke.mockImplementationOnce((cmd: string) => {
      expect(cmd).toBe('collect_diagnostic')
      return new Promise((r) => (finish = r as never))
    })
    ctx.routeError('写入失败', { title: '删除「甲」失败', action: '删除分身「甲」', instanceId: 'tq2' })
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('collect_diagnostic', { action: '删除分身「甲」', error: '写入失败', id: 'tq2' })
    expect(wrapper.find('.diag-box').text()).toBe('正在收集这台电脑的环境信息，稍等一两秒…')
    await wrapper.findAll('.failure-actions button')[2].trigger('click')
    expect(ctx.serviceOpen.value).toBe(true)
    expect(ctx.serviceDetail.value).toContain('（诊断信息采集失败，只能提供报错原文）')
    ctx.closeServiceDialog()
    finish('完整诊断')
    await flushPromises()
    expect(ctx.serviceOpen.value).toBe(true)
    expect(ctx.serviceDetail.value).toBe('完整诊断')
    expect(host.invoke).toHaveBeenCalledWith('report_failure', { action: '删除分身「甲」', error: '写入失败', content: '完整诊断' })
    expect(wrapper.find('.diag-note').text()).toBe('已自动同步给客服 · 含系统版本 · 微信版本')

    // The same failure again keeps the dialog and does not report twice.
    ctx.routeError('写入失败', { title: '删除「甲」失败', action: '删除分身「甲」', instanceId: 'tq2' })
    await flushPromises()
    expect(host.invoke.mock.calls.filter((c) => c[0] === 'report_failure')).toHaveLength(1)
  })

  it('a collection that fails reports the fallback text', async () => {
    const { ctx, host } = await start({ collect_diagnostic: new Error('x') })
    ctx.routeError('', { title: 't', action: '启动' })
    await flushPromises()
    const report = host.invoke.mock.calls.find((c) => c[0] === 'report_failure')!
    expect((report[1] as { content: string }).content).toBe(
      '【Tessaro 诊断信息】\n操作：启动\n\n── 错误 ──\n\n\n（诊断信息采集失败，只能提供报错原文）',
    )
  })

  it('deleting through the confirmation sends the ticked chat-data choice', async () => {
    const { wrapper, ctx, host } = await start({ delete_instance: null })
    ctx.openDeleteConfirm(instance('tq2', { name: '甲', hasAccount: true, dataExists: true }))
    await flushPromises()
    const dialog = wrapper.find('.confirm-dialog')
    expect(dialog.find('.head-body').text()).toBe('默认只删这个分身的程序，这个号的聊天记录还留在电脑上。')
    await dialog.find('input[type=checkbox]').setValue(true)
    expect(dialog.find('.confirm-data').classes()).toContain('on')
    await button(wrapper, '删除').trigger('click')
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('delete_instance', { id: 'tq2', deleteData: true })
    expect(wrapper.find('.confirm-dialog').exists()).toBe(false)
    expect(wrapper.find('.toast').text()).toBe('已删除「甲」和它的本地数据')
  })

  it('the risk notice confirms only when ticked; a failed acknowledgement stays open with the box ticked', async () => {
    const { wrapper, host, ctx } = await start({
      list_instances: [instance('tq2')],
      risk_notice_status: '',
      ack_risk_notice: new Error('写入配置失败'),
    })
    const confirmButton = button(wrapper, '我知道了')
    expect(confirmButton.attributes('disabled')).toBeDefined()
    await wrapper.find('.agree-input').setValue(true)
    expect(confirmButton.attributes('disabled')).toBeUndefined()
    await confirmButton.trigger('click')
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('ack_risk_notice', { scene: 'startup' })
    expect(wrapper.find('.toast').text()).toBe('记录失败：写入配置失败')
    expect(ctx.noticeOpen.value).toBe(true)
    expect((wrapper.find('.agree-input').element as HTMLInputElement).checked).toBe(true)
    escape()
    await flushPromises()
    expect(ctx.noticeOpen.value).toBe(false)
  })

  it('a failed acknowledgement is worded by the page\'s error text, not the raw error object', async () => {
    const { wrapper, host } = await start({ list_instances: [instance('tq2')], risk_notice_status: '' })
    const answer = host.invoke.getMockImplementation()!
    host.invoke.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'ack_risk_notice') throw new Error('写入配置失败')
      return answer(cmd, args)
    })
    await wrapper.find('.agree-input').setValue(true)
    await button(wrapper, '我知道了').trigger('click')
    await flushPromises()
    expect(wrapper.find('.toast').text()).toBe('记录失败：写入配置失败')
  })

  it('the update dialog cannot be closed while it installs', async () => {
    const { wrapper, host, ctx } = await start()
    host.offerUpdate('0.4.17', '修复若干问题')
    await ctx.updates.checkForUpdate(true)
    await flushPromises()
    expect(wrapper.find('.update-dialog .dialog-title').text()).toBe('发现新版本 0.4.17')
    host.updater.downloadAndInstall.mockImplementationOnce(() => new Promise(() => {}))
    await button(wrapper, '立即更新').trigger('click')
    await flushPromises()
    escape()
    await wrapper.find('.modal-mask').trigger('mousedown')
    await wrapper.find('.modal-mask').trigger('click')
    await flushPromises()
    expect(wrapper.find('.update-dialog').exists()).toBe(true)
    expect(wrapper.find('.update-progress-text').text()).toBe('正在准备…')
    expect(button(wrapper, '更新中…').attributes('disabled')).toBeDefined()
  })

  it('a click inside a dialog card keeps it; a click on the mask closes it', async () => {
    const { wrapper, ctx } = await start()
    ctx.openServiceDialog('')
    await flushPromises()
    await wrapper.find('.service-panel').trigger('mousedown')
    await wrapper.find('.service-panel').trigger('click')
    expect(ctx.serviceOpen.value).toBe(true)
    const mask = wrapper.find('.modal-mask')
    await mask.trigger('mousedown')
    await mask.trigger('click')
    expect(ctx.serviceOpen.value).toBe(false)
  })

  it('drags or maximises from the drag strip and the side bar, ignores a right press', async () => {
    const { wrapper, host } = await start()
    await wrapper.find('.drag-strip').trigger('mousedown', { buttons: 1, detail: 1 })
    await wrapper.find('.sidebar').trigger('mousedown', { buttons: 1, detail: 2 })
    await wrapper.find('.drag-strip').trigger('mousedown', { buttons: 2, detail: 1 })
    expect(host.window.startDragging).toHaveBeenCalledTimes(1)
    expect(host.window.toggleMaximize).toHaveBeenCalledTimes(1)
  })

  it('the me page checks for updates and shows the version', async () => {
    const { wrapper } = await start()
    await button(wrapper, '我的').trigger('click')
    expect(wrapper.find('.me-version').text()).toBe('VERSION v0.4.16')
    await button(wrapper, '检查更新当前 v0.4.16').trigger('click')
    await flushPromises()
    expect(wrapper.find('.toast').text()).toBe('已经是最新版 0.4.16')
  })
})

describe('dialogs are modal for the keyboard', () => {
  afterEach(() => {
    wrapper?.unmount()
    wrapper = undefined
    removeHost()
    document.body.replaceChildren()
  })

  function tab(shift = false): void {
    const from = (document.activeElement ?? document.body) as HTMLElement
    from.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true }))
  }

  const focusables = (root: Element) =>
    [...root.querySelectorAll<HTMLElement>('button, input, [tabindex]')].filter(
      (e) => !(e as HTMLButtonElement).disabled && e.tabIndex >= 0,
    )

  it('a dialog takes the focus, leaves the page behind inert, keeps Tab inside and gives the focus back', async () => {
    const { wrapper } = await start()
    const create = button(wrapper, '新建分身').element as HTMLElement
    create.focus()
    create.click()
    await flushPromises()
    const dialog = document.querySelector('.create-dialog')!
    expect(document.activeElement).toBe(dialog.querySelector('.draft-name'))
    expect(document.querySelector('.sidebar')!.closest('[inert]')).not.toBeNull()
    expect(create.closest('[inert]')).not.toBeNull()
    expect(dialog.closest('[inert]')).toBeNull()
    const inside = focusables(dialog)
    inside.at(-1)!.focus()
    tab()
    expect(document.activeElement).toBe(inside[0])
    tab(true)
    expect(document.activeElement).toBe(inside.at(-1))
    create.focus() // focus pushed behind the dialog comes back into it
    expect(dialog.contains(document.activeElement)).toBe(true)
    escape()
    await flushPromises()
    expect(document.querySelector('.create-dialog')).toBeNull()
    expect(document.querySelector('[inert]')).toBeNull()
    expect(document.activeElement).toBe(create)
  })

  it('the progress mask takes the focus and gives it back when the operation ends', async () => {
    const { wrapper, ctx } = await start({ list_instances: [instance('tq2', { name: '甲' })] })
    const opener = button(wrapper, '设置').element as HTMLElement
    opener.focus()
    const gate = deferred<null>()
    void ctx.runOperation(() => gate.promise, null)
    await flushPromises()
    const mask = document.querySelector('.progress-mask')!
    expect(mask.contains(document.activeElement)).toBe(true)
    expect(opener.closest('[inert]')).not.toBeNull()
    tab()
    expect(mask.contains(document.activeElement)).toBe(true)
    gate.resolve(null)
    await flushPromises()
    expect(document.querySelector('.progress-mask')).toBeNull()
    expect(document.activeElement).toBe(opener)
  })

  it('after a deletion the focus left on the deleted card goes to the content column', async () => {
    const { wrapper, ctx, host } = await start({ list_instances: [instance('tq2', { name: '甲' })], delete_instance: null })
    const opener = button(wrapper, '设置').element as HTMLElement
    opener.focus()
    ctx.openDeleteConfirm(instance('tq2', { name: '甲' }))
    await flushPromises()
    host.invoke.mockImplementation(async (cmd: string) => (cmd === 'list_instances' ? [] : null))
    await button(wrapper, '删除').trigger('click')
    await flushPromises()
    expect(wrapper.find('.instance-card').exists()).toBe(false)
    expect(document.activeElement).toBe(document.querySelector('main.content'))
  })

  it('a dialog whose opener is gone gives the focus to the content column', async () => {
    const { wrapper, ctx, host } = await start({ list_instances: [instance('tq2', { name: '甲' })], delete_instance: null })
    const opener = button(wrapper, '设置').element as HTMLElement
    opener.focus()
    ctx.openDeleteConfirm(instance('tq2', { name: '甲' }))
    await flushPromises()
    expect(document.querySelector('.confirm-dialog')!.contains(document.activeElement)).toBe(true)
    host.invoke.mockImplementation(async (cmd: string) => (cmd === 'list_instances' ? [] : null))
    await ctx.loadInstances()
    await flushPromises()
    ctx.confirm.value = null
    await flushPromises()
    expect(document.activeElement).toBe(document.querySelector('main.content'))
  })
})
