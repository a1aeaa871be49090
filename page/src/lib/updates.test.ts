import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { installFakeHost, removeHost } from '../test/fakeHost'
import { createUpdates, downloadTracker, installProgressText, updateErrorText } from './updates'

describe('update texts', () => {
  it.each([
    ['UPDATE-DOMAIN-TODO is not set', '更新服务还没配置好，暂时无法检查更新'],
    ['endpoint update-domain-todo', '更新服务还没配置好，暂时无法检查更新'],
    ['error sending request for url', '连不上更新服务器，请检查网络后重试'],
    ['DNS lookup failed', '连不上更新服务器，请检查网络后重试'],
    ['could not Connect to server', '连不上更新服务器，请检查网络后重试'],
    ['operation timed out', '连不上更新服务器，请检查网络后重试'],
    ['operation timeout', '连不上更新服务器，请检查网络后重试'],
    ['time out', '连不上更新服务器，请检查网络后重试'],
    ['Network unreachable', '连不上更新服务器，请检查网络后重试'],
    ['the package signature does not match', '更新包校验没通过，已经中止，请稍后再试'],
    ['failed to VERIFY', '更新包校验没通过，已经中止，请稍后再试'],
    ['bad pubkey', '更新包校验没通过，已经中止，请稍后再试'],
    ['disk full', '检查更新失败，请稍后再试'],
  ])('%s → %s', (error, text) => {
    expect(updateErrorText(error)).toBe(text)
    expect(updateErrorText(new Error(error))).toBe(text)
  })

  it('a failure that left neither program in place says where both are', () => {
    const error =
      'cannot put the new program in place: x; nor the old one back: y; the old program is at C:\\network\\tessaro.exe.old' +
      '; the new version is at C:\\network\\tessaro.exe.new; neither is at C:\\network\\tessaro.exe'
    expect(updateErrorText(error)).toBe(
      '更新没能完成，C:\\network\\tessaro.exe 暂时不在：旧版本在 C:\\network\\tessaro.exe.old，' +
        '新版本在 C:\\network\\tessaro.exe.new，把其中一个改名为 tessaro.exe 即可恢复',
    )
  })

  it('an object without a message is an unrelated failure', () => {
    expect(updateErrorText(null)).toBe('检查更新失败，请稍后再试')
  })

  it.each([
    [-1, '正在下载…'],
    [0, '正在准备…'],
    [1, '正在下载 1%'],
    [99, '正在下载 99%'],
    [100, '下载完成，正在安装…'],
    [101, '下载完成，正在安装…'],
  ])('progress %d reads %s', (percent, text) => {
    expect(installProgressText(percent)).toBe(text)
  })

  it('turns download events into percentages, -1 without a length', () => {
    const known: number[] = []
    const track = downloadTracker((p) => known.push(p))
    track({ event: 'Started', data: { contentLength: 300 } })
    track({ event: 'Progress', data: { chunkLength: 100 } })
    track({ event: 'Progress', data: { chunkLength: 101 } })
    track({ event: 'Finished' })
    expect(known).toEqual([33, 67, 100])

    const unknown: number[] = []
    const blind = downloadTracker((p) => unknown.push(p))
    blind({ event: 'Started', data: {} })
    blind({ event: 'Progress', data: { chunkLength: 10 } })
    blind({ event: 'Finished' })
    expect(unknown).toEqual([-1, 100])
  })
})

describe('update flow', () => {
  afterEach(removeHost)

  function setup() {
    const host = installFakeHost()
    const toasts: [string, string | undefined][] = []
    const busy = ref(false)
    const updates = createUpdates({
      appVersion: () => '0.4.16',
      showToast: (t, k) => toasts.push([t, k]),
      operationRunning: () => busy.value,
    })
    return { host, updates, toasts, busy }
  }

  it('an update found during an operation is offered when it has ended, and never installs meanwhile', async () => {
    const { host, updates, busy } = setup()
    host.offerUpdate('0.4.17', '')
    busy.value = true
    await updates.checkForUpdate(true)
    expect(updates.pendingUpdate.value?.version).toBe('0.4.17')
    expect(updates.updateDialogShown.value).toBe(false)
    await updates.installUpdate()
    expect(host.updater.downloadAndInstall).not.toHaveBeenCalled()
    expect(updates.installing.value).toBe(false)
    busy.value = false
    expect(updates.updateDialogShown.value).toBe(true)
    await updates.installUpdate()
    expect(host.updater.downloadAndInstall).toHaveBeenCalledTimes(1)
  })

  it('a manual check with no update says so; a silent one says nothing', async () => {
    const { updates, toasts } = setup()
    await updates.checkForUpdate(true)
    expect(toasts).toEqual([])
    const running = updates.checkForUpdate(false)
    expect(updates.updateChecking.value).toBe(true)
    await running
    expect(updates.updateChecking.value).toBe(false)
    expect(toasts).toEqual([['已经是最新版 0.4.16', 'ok']])
  })

  it('check failures show only when not silent, as update texts', async () => {
    const { host, updates, toasts } = setup()
    host.updater.check.mockRejectedValue('error sending request')
    await updates.checkForUpdate(true)
    expect(toasts).toEqual([])
    await updates.checkForUpdate(false)
    expect(toasts).toEqual([['连不上更新服务器，请检查网络后重试', 'err']])
  })

  it('a second manual check while one runs does nothing', async () => {
    const { host, updates } = setup()
    let answer: (v: null) => void = () => {}
    host.updater.check.mockImplementationOnce(() => new Promise((r) => (answer = r)))
    const first = updates.checkForUpdate(false)
    await updates.checkForUpdate(false)
    expect(host.updater.check).toHaveBeenCalledTimes(1)
    answer(null)
    await first
  })

  it('installs with progress, then restarts; a failure keeps the dialog for another try', async () => {
    const { host, updates, toasts } = setup()
    host.offerUpdate('0.4.17', '修复')
    await updates.checkForUpdate(true)
    expect(updates.pendingUpdate.value?.version).toBe('0.4.17')

    host.updater.downloadAndInstall.mockRejectedValueOnce('signature verification failed')
    await updates.installUpdate()
    expect(toasts.pop()).toEqual(['更新包校验没通过，已经中止，请稍后再试', 'err'])
    expect(updates.installing.value).toBe(false)
    expect(updates.pendingUpdate.value).not.toBeNull()

    const percents: number[] = []
    host.updater.downloadAndInstall.mockImplementationOnce(async (onEvent) => {
      onEvent?.({ event: 'Started', data: { contentLength: 10 } })
      onEvent?.({ event: 'Progress', data: { chunkLength: 5 } })
      percents.push(updates.installPercent.value)
      onEvent?.({ event: 'Finished' })
    })
    await updates.installUpdate()
    expect(percents).toEqual([50])
    expect(updates.installPercent.value).toBe(100)
    expect(toasts.pop()).toEqual(['更新完成，正在重启…', 'ok'])
    expect(host.process.relaunch).toHaveBeenCalledTimes(1)
  })

  it('a failed restart is reported like an install failure', async () => {
    const { host, updates, toasts } = setup()
    host.offerUpdate('0.4.17', '')
    host.process.relaunch.mockRejectedValueOnce('restart failed')
    await updates.checkForUpdate(true)
    await updates.installUpdate()
    expect(toasts.pop()).toEqual(['检查更新失败，请稍后再试', 'err'])
    expect(updates.installing.value).toBe(false)
  })

  it('a newer check result releases the update it replaces', async () => {
    const { host, updates } = setup()
    host.offerUpdate('0.4.17')
    await updates.checkForUpdate(true)
    await updates.checkForUpdate(false)
    expect(host.updater.close.mock.calls).toEqual([[1]])
    expect(updates.pendingUpdate.value?.version).toBe('0.4.17')
  })

  it('dismissing does nothing while installing, and releases otherwise', async () => {
    const { host, updates } = setup()
    host.offerUpdate('0.4.17', '')
    await updates.checkForUpdate(true)
    let finish: () => void = () => {}
    host.updater.downloadAndInstall.mockImplementationOnce(() => new Promise<void>((r) => (finish = r)))
    host.process.relaunch.mockRejectedValueOnce('x')
    const install = updates.installUpdate()
    updates.dismissUpdate()
    expect(updates.pendingUpdate.value).not.toBeNull()
    finish()
    await install
    updates.dismissUpdate()
    expect(updates.pendingUpdate.value).toBeNull()
    expect(host.updater.close).toHaveBeenCalledTimes(1)
    vi.restoreAllMocks()
  })
})

describe('update checks during an installation', () => {
  afterEach(removeHost)

  it('a check that answers while an install runs neither replaces nor releases the update being installed', async () => {
    const host = installFakeHost()
    const toasts: string[] = []
    const updates = createUpdates({ appVersion: () => '0.4.16', showToast: (t) => toasts.push(t), operationRunning: () => false })
    host.offerUpdate('0.4.17')
    await updates.checkForUpdate(false)
    const offered = updates.pendingUpdate.value
    // A slow silent check is on its way when "立即更新" is clicked.
    let answer!: () => void
    const check = host.updater.check.getMockImplementation()!
    host.updater.check.mockImplementationOnce(() => new Promise((r) => (answer = () => r(check()))))
    const late = updates.checkForUpdate(true)
    host.updater.downloadAndInstall.mockImplementationOnce(() => new Promise(() => {}))
    void updates.installUpdate()
    answer()
    await late
    expect(updates.pendingUpdate.value).toBe(offered)
    expect(host.updater.close).toHaveBeenCalledTimes(1)
    expect(host.updater.close).not.toHaveBeenCalledWith(1) // the one installing (rid 1) is kept
    expect(updates.installing.value).toBe(true)
  })
})
