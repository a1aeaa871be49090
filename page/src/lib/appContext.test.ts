import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeHost, removeHost } from '../test/fakeHost'
import { cardSignature, createAppContext, mergeInstances } from './appContext'
import { colors, env, instance } from '../test/fixtures'



function deferred<T = unknown>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)))
  return { promise, resolve, reject }
}

describe('toasts and error routing', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    vi.useRealTimers()
    removeHost()
  })

  it('a second toast replaces the first and stays its full 2800 ms', () => {
    installFakeHost()
    const ctx = createAppContext()
    ctx.showToast('一')
    vi.advanceTimersByTime(2000)
    ctx.showToast('二', 'err')
    vi.advanceTimersByTime(2000)
    expect(ctx.toast.value).toEqual({ text: '二', type: 'err' })
    vi.advanceTimersByTime(799)
    expect(ctx.toast.value).not.toBeNull()
    vi.advanceTimersByTime(1)
    expect(ctx.toast.value).toBeNull()
  })

  it.each([
    ['no information: a toast', '写入失败', null, undefined, { text: '写入失败', type: 'err' }, null],
    ['a short text: a toast even with information', '已经有同名分身了', { title: 't', action: 'a' }, undefined, { text: '已经有同名分身了', type: 'err' }, null],
    ['a short text with its own toast text', '已经有同名分身了', { title: 't', action: 'a' }, '「甲」失败：x', { text: '「甲」失败：x', type: 'err' }, null],
    ['a long text: the failure dialog', '打开任务中断：boom', { title: 't', action: 'a', instanceId: 'tq2' }, undefined, null, { title: 't', action: 'a', instanceId: 'tq2', error: '打开任务中断：boom' }],
  ])('%s', (_name, text, info, toastText, toast, failure) => {
    installFakeHost()
    const ctx = createAppContext()
    ctx.routeError(text, info, toastText)
    expect(ctx.toast.value).toEqual(toast)
    expect(ctx.failure.value).toEqual(failure)
  })

  it('the same failure routed again keeps the open one; a different one replaces it', () => {
    installFakeHost()
    const ctx = createAppContext()
    ctx.routeError('坏了', { title: 't', action: 'a' })
    const first = ctx.failure.value
    ctx.routeError('坏了', { title: 't2', action: 'a' })
    expect(ctx.failure.value).toBe(first)
    ctx.routeError('又坏了', { title: 't2', action: 'a' })
    expect(ctx.failure.value).toEqual({ title: 't2', action: 'a', error: '又坏了' })
  })
})

describe('runOperation', () => {
  afterEach(removeHost)

  it('one at a time: a second call is dropped, the first shows its toast and reloads', async () => {
    const host = installFakeHost({ list_instances: [] })
    const ctx = createAppContext()
    const gate = deferred<string>()
    const first = ctx.runOperation(() => gate.promise, '好了')
    expect(ctx.busy.value).toBe(true)
    expect(ctx.progress.value).toEqual({ message: '处理中…', percent: 8 })
    const second = vi.fn(async () => 'x')
    expect(await ctx.runOperation(second, '第二个')).toBeNull()
    expect(second).not.toHaveBeenCalled()
    gate.resolve('结果')
    expect(await first).toBe('结果')
    expect(ctx.toast.value).toEqual({ text: '好了', type: 'ok' })
    expect(ctx.busy.value).toBe(false)
    expect(ctx.progress.value).toBeNull()
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['list_instances'])
  })

  it('an unmasked operation sets no progress; no success text, no toast', async () => {
    installFakeHost({ list_instances: [] })
    const ctx = createAppContext()
    const run = ctx.runOperation(async () => null, null, false)
    expect(ctx.progress.value).toBeNull()
    await run
    expect(ctx.toast.value).toBeNull()
  })

  it('a failure is routed, gives null, and the list is still reloaded', async () => {
    const host = installFakeHost({ list_instances: [instance('tq2')] })
    const ctx = createAppContext()
    const info = { title: '删除「甲」失败', action: '删除分身「甲」', instanceId: 'tq2' }
    const result = await ctx.runOperation(() => Promise.reject('profile folder still in use'), '已删除', true, info)
    expect(result).toBeNull()
    expect(ctx.failure.value).toEqual({ ...info, error: 'profile folder still in use' })
    expect(ctx.toast.value).toBeNull()
    expect(host.invoke).toHaveBeenCalledWith('list_instances', {})
    expect(ctx.instances.value.map((i) => i.id)).toEqual(['tq2'])
  })

  it('a failing reload at the end rejects the operation, silently', async () => {
    installFakeHost({ list_instances: new Error('读取失败') })
    const ctx = createAppContext()
    await expect(ctx.runOperation(async () => 1, '好了')).rejects.toBe('读取失败')
    expect(ctx.busy.value).toBe(false)
    expect(ctx.toast.value).toEqual({ text: '好了', type: 'ok' })
    expect(ctx.failure.value).toBeNull()
  })
})

describe('instance list and card icons', () => {
  afterEach(removeHost)

  it('derived limits follow the environment', () => {
    installFakeHost()
    const ctx = createAppContext()
    expect(ctx.instanceLimit.value).toBe(10)
    expect(ctx.canCreate.value).toBe(false)
    ctx.environment.value = env
    ctx.instances.value = Array.from({ length: 9 }, (_, k) => instance(`tq${k + 2}`))
    expect(ctx.canCreate.value).toBe(true)
    expect(ctx.remainingSlots.value).toBe(1)
    ctx.instances.value = [...ctx.instances.value, instance('tq20')]
    expect(ctx.canCreate.value).toBe(false)
    expect(ctx.remainingSlots.value).toBe(0)
    ctx.environment.value = { ...env, wechatInstalled: false, maxInstances: 20 }
    expect(ctx.canCreate.value).toBe(false)
  })

  it('a poll that changes nothing keeps the list object; a changed record is replaced alone', () => {
    const old = [instance('tq2'), instance('tq3')]
    expect(mergeInstances(old, [instance('tq2'), instance('tq3')])).toBe(old)
    const next = mergeInstances(old, [instance('tq2'), instance('tq3', { running: true })])
    expect(next).not.toBe(old)
    expect(next[0]).toBe(old[0])
    expect(next[1].running).toBe(true)
    expect(mergeInstances(old, [instance('tq3'), instance('tq2')]).map((i) => i.id)).toEqual(['tq3', 'tq2'])
    expect(mergeInstances(old, [instance('tq2')])).toHaveLength(1)
  })

  it('asks for an icon only when the signature changes, keeps the old one on failure, prunes removed ids', async () => {
    const host = installFakeHost({ preview_icon: 'data:image/png;base64,A' })
    const ctx = createAppContext()
    ctx.instances.value = [instance('tq2'), instance('tq3', { badgeMode: 'none' })]
    await ctx.refreshInstanceIcons()
    expect(host.invoke).not.toHaveBeenCalled() // environment not loaded yet
    ctx.environment.value = env
    await ctx.refreshInstanceIcons()
    await ctx.refreshInstanceIcons()
    expect(host.invoke.mock.calls).toEqual([
      ['preview_icon', { name: '号tq2', label: '', color: 'blue', size: 96, badgeMode: 'text' }],
      ['preview_icon', { name: '号tq3', label: '', color: 'blue', size: 96, badgeMode: 'none' }],
    ])
    expect(ctx.cardIcons.get('tq2')).toEqual({ sig: 'text|blue|号', url: 'data:image/png;base64,A' })

    host.invoke.mockClear()
    host.invoke.mockRejectedValueOnce('渲染失败')
    ctx.instances.value = [instance('tq2', { color: 'red' })]
    await ctx.refreshInstanceIcons()
    expect(host.invoke).toHaveBeenCalledTimes(1)
    expect(ctx.cardIcons.get('tq2')?.sig).toBe('text|blue|号') // old image stays
    expect(ctx.cardIcons.has('tq3')).toBe(false)
    await ctx.refreshInstanceIcons()
    expect(ctx.cardIcons.get('tq2')?.sig).toBe(cardSignature(instance('tq2', { color: 'red' })))
  })

  it('overlapping refreshes never ask twice for the same id and signature', async () => {
    const host = installFakeHost()
    const answer = deferred<string>()
    host.invoke.mockImplementation(() => answer.promise)
    const ctx = createAppContext()
    ctx.environment.value = env
    ctx.instances.value = [instance('tq2')]
    const a = ctx.refreshInstanceIcons()
    const b = ctx.refreshInstanceIcons()
    answer.resolve('data:x')
    await Promise.all([a, b])
    expect(host.invoke).toHaveBeenCalledTimes(1)
  })
})

describe('mount sequence and polling', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    vi.useRealTimers()
    removeHost()
  })

  it('loads in order, offers the start-up notice to an unacknowledged user with instances, checks for updates', async () => {
    const host = installFakeHost({
      get_env_status: env,
      list_colors: colors,
      list_instances: [instance('tq2')],
      preview_icon: 'data:x',
      risk_notice_status: '',
    })
    const ctx = createAppContext()
    await ctx.mount()
    await flushPromises()
    expect(host.event.listen.mock.calls[0][0]).toBe('task-progress')
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['get_env_status', 'list_colors', 'list_instances', 'preview_icon', 'risk_notice_status'])
    expect(host.updater.check).toHaveBeenCalledTimes(1)
    expect(ctx.appVersion.value).toBe('0.4.16')
    expect(ctx.loading.value).toBe(false)
    expect(ctx.acknowledged.value).toBe(false)
    expect(ctx.noticeOpen.value).toBe(true)
    expect(ctx.noticeScene.value).toBe('startup')
    ctx.dispose()
  })

  it.each([
    ['acknowledged', '2026-12-01 10:00', true],
    ['status fails', new Error('x'), false],
  ])('no start-up notice without instances (%s)', async (_n, status, ack) => {
    installFakeHost({ get_env_status: env, list_colors: colors, list_instances: [], risk_notice_status: status })
    const ctx = createAppContext()
    await ctx.mount()
    expect(ctx.acknowledged.value).toBe(ack)
    expect(ctx.noticeOpen.value).toBe(false)
    ctx.dispose()
  })

  it('a failing start opens the start-up failure, stops the sequence, and polling fills the list later', async () => {
    const host = installFakeHost({
      get_env_status: new Error('读取环境失败：拒绝访问'),
      list_colors: colors,
      list_instances: [instance('tq2')],
    })
    const ctx = createAppContext()
    await ctx.mount()
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['get_env_status'])
    expect(ctx.loading.value).toBe(false)
    expect(ctx.failure.value).toEqual({ title: '读不出分身列表', action: '启动Tessaro、读取分身列表', error: '读取环境失败：拒绝访问' })
    expect(host.updater.check).not.toHaveBeenCalled()
    expect(ctx.noticeOpen.value).toBe(false)

    await vi.advanceTimersByTimeAsync(2499)
    expect(ctx.instances.value).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(ctx.instances.value.map((i) => i.id)).toEqual(['tq2'])

    ctx.busy.value = true
    host.invoke.mockClear()
    await vi.advanceTimersByTimeAsync(5000)
    expect(host.invoke).not.toHaveBeenCalled()
    ctx.busy.value = false
    ctx.dispose()
    await vi.advanceTimersByTimeAsync(5000)
    expect(host.invoke).not.toHaveBeenCalled()
  })

  it.each([
    ['get_env_status', ['get_env_status', 'list_colors', 'list_instances', 'preview_icon']],
    ['list_colors', ['list_colors', 'list_instances', 'preview_icon']],
  ])('after a start where %s failed once, the next tick brings back what is missing', async (failing, tick) => {
    const host = installFakeHost({
      get_env_status: env,
      list_colors: colors,
      list_instances: [instance('tq2')],
      preview_icon: 'data:x',
      risk_notice_status: 'x',
    })
    const answer = host.invoke.getMockImplementation()!
    let failed = false
    host.invoke.mockImplementation(async (cmd, args) => {
      if (cmd === failing && !failed) {
        failed = true
        throw '读取失败'
      }
      return answer(cmd, args)
    })
    const ctx = createAppContext()
    await ctx.mount()
    expect(ctx.failure.value?.title).toBe('读不出分身列表')
    host.invoke.mockClear()
    await vi.advanceTimersByTimeAsync(2500)
    expect(ctx.environment.value).toEqual(env)
    expect(ctx.presets.value).toEqual(colors)
    expect(ctx.canCreate.value).toBe(true)
    expect(ctx.cardIcons.get('tq2')?.url).toBe('data:x')
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(tick)
    host.invoke.mockClear()
    await vi.advanceTimersByTimeAsync(2500)
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['list_instances'])
    ctx.dispose()
  })

  it('task-progress events set the progress; the window focus reloads the environment, silently', async () => {
    const host = installFakeHost({ get_env_status: env, list_colors: colors, list_instances: [], risk_notice_status: 'x' })
    const ctx = createAppContext()
    await ctx.mount()
    host.event.listen.mock.calls[0][1]({ event: 'task-progress', id: 1, payload: { message: '复制中', percent: 40 } })
    expect(ctx.progress.value).toEqual({ message: '复制中', percent: 40 })
    host.invoke.mockClear()
    host.invoke.mockRejectedValueOnce('x')
    window.dispatchEvent(new Event('focus'))
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('get_env_status', {})
    expect(ctx.toast.value).toBeNull()
    ctx.dispose()
    expect(host.event.off).toHaveBeenCalledTimes(1)
  })
})

describe('open, exit, delete, WeChat path', () => {
  afterEach(removeHost)

  it('open and exit run unmasked operations with their texts and failure information', async () => {
    const host = installFakeHost({ start_instance: null, list_instances: [], stop_instance: new Error('打开任务中断：boom') })
    const ctx = createAppContext()
    ctx.openInstance(instance('tq2', { name: '工作号' }))
    expect(ctx.progress.value).toBeNull()
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('start_instance', { id: 'tq2' })
    expect(ctx.toast.value?.text).toBe('正在打开「工作号」')
    ctx.exitInstance(instance('tq2', { name: '工作号' }))
    await flushPromises()
    expect(ctx.failure.value).toEqual({
      title: '退出「工作号」失败',
      action: '退出分身「工作号」',
      instanceId: 'tq2',
      error: '打开任务中断：boom',
    })
  })

  it.each([
    [true, true, '同时删除聊天记录', true, '已删除「甲」和它的本地数据'],
    [false, false, '同时清掉本地缓存', false, '已删除「甲」'],
  ])('delete (account %s, data %s) asks, then deletes with the ticked choice', async (hasAccount, dataExists, label, tick, toast) => {
    const host = installFakeHost({ delete_instance: null, list_instances: [] })
    const ctx = createAppContext()
    ctx.openDeleteConfirm(instance('tq2', { name: '甲', hasAccount, dataExists }))
    const request = ctx.confirm.value!
    expect(request.showData).toBe(dataExists)
    expect(request.dataLabel).toBe(label)
    expect(request.target?.note).toBe(hasAccount ? '已登录过微信号' : '没登录过微信号')
    request.onOk(tick)
    expect(ctx.confirm.value).toBeNull()
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('delete_instance', { id: 'tq2', deleteData: tick })
    expect(ctx.toast.value?.text).toBe(toast)
  })

  it.each([
    ['a version found', 'C:\\W\\Weixin.exe', { ...env, wechatVersion: '4.1' }, '已找到微信 4.1', 'ok'],
    ['no version', 'C:\\W\\Weixin.exe', { ...env, wechatVersion: null }, '已记住微信的位置', 'ok'],
  ])('picking Weixin.exe: %s', async (_n, path, reloaded, text, type) => {
    const host = installFakeHost({ set_wechat_path: null, get_env_status: reloaded })
    host.dialog.open.mockResolvedValueOnce(path)
    const ctx = createAppContext()
    await ctx.pickWeChatPath()
    expect(host.dialog.open).toHaveBeenCalledWith({
      title: '选择微信主程序 Weixin.exe',
      multiple: false,
      directory: false,
      filters: [{ name: '微信主程序', extensions: ['exe'] }],
    })
    expect(host.invoke).toHaveBeenCalledWith('set_wechat_path', { path })
    expect(ctx.toast.value).toEqual({ text, type })
  })

  it('a second click while the file dialog or its calls run opens no second dialog', async () => {
    const host = installFakeHost({ set_wechat_path: null, get_env_status: env })
    const picked = deferred<string | null>()
    host.dialog.open.mockImplementationOnce(() => picked.promise)
    const ctx = createAppContext()
    const first = ctx.pickWeChatPath()
    await ctx.pickWeChatPath()
    picked.resolve('C:\\W\\Weixin.exe')
    await first
    expect(host.dialog.open).toHaveBeenCalledTimes(1)
    expect(host.invoke.mock.calls.filter((c) => c[0] === 'set_wechat_path')).toHaveLength(1)
    await ctx.pickWeChatPath()
    expect(host.dialog.open).toHaveBeenCalledTimes(2)
  })

  it('a cancelled dialog does nothing; a rejected file shows the rejection', async () => {
    const host = installFakeHost({ set_wechat_path: new Error('选的不是微信主程序') })
    const ctx = createAppContext()
    host.dialog.open.mockResolvedValueOnce(null)
    await ctx.pickWeChatPath()
    expect(host.invoke).not.toHaveBeenCalled()
    expect(ctx.toast.value).toBeNull()
    host.dialog.open.mockResolvedValueOnce('D:\\a.exe')
    await ctx.pickWeChatPath()
    expect(ctx.toast.value).toEqual({ text: '选的不是微信主程序', type: 'err' })
  })

  it('the create notice keeps the rows until confirmed; closing drops them', () => {
    installFakeHost()
    const ctx = createAppContext()
    const rows = [{ id: 1, name: '工作号', badge: '', color: 'blue', badgeMode: 'text' as const }]
    ctx.openRiskNotice('create', rows)
    ctx.noticeClosed()
    expect(ctx.pendingDrafts.value).toBeNull()
    ctx.openRiskNotice('create', rows)
    expect(ctx.noticeConfirmed()).toEqual(rows)
    expect(ctx.acknowledged.value).toBe(true)
    expect(ctx.noticeOpen.value).toBe(false)
    ctx.openRiskNotice('startup')
    expect(ctx.noticeConfirmed()).toBeNull()
  })
})

describe('second review: silent losses and unsafe paths', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    vi.useRealTimers()
    removeHost()
  })

  const started = { get_env_status: env, list_colors: colors, preview_icon: 'data:x' }

  it.each([
    ['null', null],
    ['no stamp at all', undefined],
    ['an object', {}],
  ])('a malformed risk status (%s) counts as not acknowledged', async (_n, reply) => {
    installFakeHost({ ...started, list_instances: [instance('tq2')], risk_notice_status: reply })
    const ctx = createAppContext()
    await ctx.mount()
    expect(ctx.acknowledged.value).toBe(false)
    expect(ctx.noticeOpen.value).toBe(true)
    ctx.dispose()
  })

  it('after a start whose version read failed, the poll brings the version back', async () => {
    const host = installFakeHost({ ...started, list_instances: [], risk_notice_status: 'x' })
    host.app.getVersion.mockRejectedValueOnce('连接出错')
    const ctx = createAppContext()
    await ctx.mount()
    expect(ctx.appVersion.value).toBe('')
    await vi.advanceTimersByTimeAsync(2500)
    expect(ctx.appVersion.value).toBe('0.4.16')
    ctx.dispose()
  })

  it('a poll tick starts only after the previous one ended', async () => {
    const host = installFakeHost({ ...started, list_instances: [], risk_notice_status: 'x' })
    const ctx = createAppContext()
    await ctx.mount()
    const slow = deferred<unknown[]>()
    host.invoke.mockImplementation(async (cmd: string) => (cmd === 'list_instances' ? slow.promise : null))
    await vi.advanceTimersByTimeAsync(2500)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(host.invoke.mock.calls.filter((c) => c[0] === 'list_instances')).toHaveLength(2) // start + one tick
    slow.resolve([])
    await vi.advanceTimersByTimeAsync(2500)
    expect(host.invoke.mock.calls.filter((c) => c[0] === 'list_instances')).toHaveLength(3)
    ctx.dispose()
  })

  it('no operation starts while an update installs', async () => {
    installFakeHost({ list_instances: [] })
    const ctx = createAppContext()
    ctx.updates.installing.value = true
    const action = vi.fn(async () => 'x')
    expect(await ctx.runOperation(action, '好了')).toBeNull()
    expect(action).not.toHaveBeenCalled()
    expect(ctx.busy.value).toBe(false)
  })

  it('an update is not offered or installed while the WeChat path is being saved', async () => {
    const host = installFakeHost({ get_env_status: env })
    const saving = deferred<null>()
    host.invoke.mockImplementation(async (cmd: string) => (cmd === 'set_wechat_path' ? saving.promise : env))
    host.offerUpdate('0.4.17')
    const ctx = createAppContext()
    const picking = ctx.pickWeChatPath()
    await flushPromises()
    await ctx.updates.checkForUpdate(true)
    expect(ctx.updates.updateDialogShown.value).toBe(false)
    await ctx.updates.installUpdate()
    expect(host.updater.downloadAndInstall).not.toHaveBeenCalled()
    saving.resolve(null)
    await picking
    expect(ctx.updates.updateDialogShown.value).toBe(true)
  })
})
