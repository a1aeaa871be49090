import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeHost, removeHost } from '../test/fakeHost'
import * as native from './native'

describe('native wrapper', () => {
  afterEach(removeHost)

  it('passes commands and arguments to invoke, with {} when none are given', async () => {
    const host = installFakeHost({ get_env_status: { os: 'windows' }, rename_instance: null })
    await expect(native.invoke('get_env_status')).resolves.toEqual({ os: 'windows' })
    await native.invoke('rename_instance', { id: 'a1', name: '工作' })
    expect(host.invoke.mock.calls).toEqual([
      ['get_env_status', {}],
      ['rename_instance', { id: 'a1', name: '工作' }],
    ])
  })

  it('rejects with the host failure value unchanged', async () => {
    installFakeHost({ list_instances: new Error('读取配置失败：拒绝访问') })
    await expect(native.invoke('list_instances')).rejects.toBe('读取配置失败：拒绝访问')
  })

  it.each([
    ['appVersion', () => native.appVersion(), (h: Host) => h.app.getVersion, []],
    ['startDragging', () => native.startDragging(), (h: Host) => h.window.startDragging, []],
    ['toggleMaximize', () => native.toggleMaximize(), (h: Host) => h.window.toggleMaximize, []],
    ['minimize', () => native.minimize(), (h: Host) => h.window.minimize, []],
    ['close', () => native.close(), (h: Host) => h.window.close, []],
    ['openUrl', () => native.openUrl('https://example.com/help'), (h: Host) => h.opener.openUrl, ['https://example.com/help']],
    [
      'openFileDialog',
      () => native.openFileDialog({ filters: [{ name: '微信', extensions: ['exe'] }] }),
      (h: Host) => h.dialog.open,
      [{ filters: [{ name: '微信', extensions: ['exe'] }] }],
    ],
    ['relaunch', () => native.relaunch(), (h: Host) => h.process.relaunch, []],
    ['updaterCheck', () => native.updaterCheck(), (h: Host) => h.updater.check, []],
  ])('%s calls the matching host member', async (_name, run, member, args) => {
    const host = installFakeHost()
    await run()
    expect(member(host)).toHaveBeenCalledWith(...args)
  })

  it('listen hands the payload to the handler and unlistens exactly once', async () => {
    const host = installFakeHost()
    const handler = vi.fn()
    const unlisten = await native.listen('task-progress', handler)
    const delivered = host.event.listen.mock.calls[0]
    expect(delivered[0]).toBe('task-progress')
    delivered[1]({ event: 'task-progress', id: 1, payload: { message: '处理中…', percent: 8 } })
    expect(handler).toHaveBeenCalledWith({ message: '处理中…', percent: 8 })
    unlisten()
    unlisten()
    expect(host.event.off).toHaveBeenCalledTimes(1)
  })

  it('wraps an available update with its install operation', async () => {
    const host = installFakeHost()
    host.offerUpdate('0.5.0', '修复')
    const update = await native.updaterCheck()
    expect(update).toMatchObject({ version: '0.5.0', body: '修复' })
    const onEvent = vi.fn()
    await update!.downloadAndInstall(onEvent)
    expect(host.updater.downloadAndInstall).toHaveBeenCalledWith(onEvent)
    await update!.release()
    expect(host.updater.close).toHaveBeenCalledWith(1)
  })

  it('a restart that takes its own call down counts as done; a refusal does not', async () => {
    const host = installFakeHost()
    host.process.relaunch.mockRejectedValueOnce('与Tessaro的连接出错：Failed to fetch')
    await expect(native.relaunch()).resolves.toBeUndefined()
    host.process.relaunch.mockRejectedValueOnce('与Tessaro的连接出错（HTTP 403）')
    await expect(native.relaunch()).rejects.toBe('与Tessaro的连接出错（HTTP 403）')
  })

  it('rejects, not throws, when the host object is missing', async () => {
    removeHost()
    const pending = [native.invoke('list_colors'), native.listen('x', () => {}), native.startDragging()]
    for (const p of pending) await expect(p).rejects.toBeInstanceOf(Error)
  })
})

type Host = ReturnType<typeof installFakeHost>
