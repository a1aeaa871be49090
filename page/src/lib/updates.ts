// The page's side of updates: the silent check at start, the manual check, the install with
// its progress, and the wording of every updater failure.
import { computed, ref, shallowRef } from 'vue'
import { errorText } from './errors'
import { relaunch, updaterCheck, type DownloadEvent, type PendingUpdate } from './native'
import type { ToastType } from './types'

/** The one text shown for a failure of the check or of the installation. */
export function updateErrorText(failure: unknown): string {
  const text = errorText(failure)
  if (text.includes('UPDATE-DOMAIN-TODO') || text.includes('update-domain-todo')) {
    return '更新服务还没配置好，暂时无法检查更新'
  }
  // Neither program could be put back under its name: say where both are (before the other
  // rules, which a folder's name could match).
  const stranded = /the old program is at (.+); the new version is at (.+); neither is at (.+)$/.exec(text)
  if (stranded) {
    const [, older, newer, program] = stranded
    const name = program.split(/[\\/]/).pop()
    return `更新没能完成，${program} 暂时不在：旧版本在 ${older}，新版本在 ${newer}，把其中一个改名为 ${name} 即可恢复`
  }
  if (/sending request|dns|connect|timed? ?out|network/i.test(text)) return '连不上更新服务器，请检查网络后重试'
  if (/signature|verify|pubkey/i.test(text)) return '更新包校验没通过，已经中止，请稍后再试'
  return '检查更新失败，请稍后再试'
}

/** Text under the bar: below 0 the size is unknown. */
export function installProgressText(percent: number): string {
  if (percent < 0) return '正在下载…'
  if (percent === 0) return '正在准备…'
  if (percent >= 100) return '下载完成，正在安装…'
  return `正在下载 ${percent}%`
}

/** Turns the updater's download events into the dialog's percentage. */
export function downloadTracker(setPercent: (percent: number) => void) {
  let total = 0
  let received = 0
  return (event: DownloadEvent): void => {
    if (event.event === 'Started') {
      total = event.data?.contentLength ?? 0
      if (!(total > 0)) total = 0
    } else if (event.event === 'Progress') {
      received += event.data.chunkLength
      setPercent(total > 0 ? Math.round((received / total) * 100) : -1)
    } else if (event.event === 'Finished') {
      setPercent(100)
    }
  }
}

export function createUpdates(deps: {
  appVersion: () => string
  showToast: (text: string, type?: ToastType) => void
  /**
   * An operation (create, delete, open …) or a write beside them (a shortcut, the WeChat path)
   * is running: the update waits until it has ended.
   */
  operationRunning: () => boolean
}) {
  const updateChecking = ref(false)
  const pendingUpdate = shallowRef<PendingUpdate | null>(null)
  const installing = ref(false)
  const installPercent = ref(0)
  // An update found while an operation runs is offered once it has ended, so its dialog never
  // covers the progress mask and a restart never cuts an operation short.
  const updateDialogShown = computed(() => !!pendingUpdate.value && (installing.value || !deps.operationRunning()))

  function release(update: PendingUpdate): void {
    update.release().catch(() => {})
  }

  async function checkForUpdate(silent = true): Promise<void> {
    if (updateChecking.value || installing.value) return
    if (!silent) updateChecking.value = true
    try {
      const update = await updaterCheck()
      // An install started while this check was on its way: the update being installed stays,
      // and what the check found is let go unseen.
      if (installing.value) {
        if (update && update !== pendingUpdate.value) release(update)
        return
      }
      if (update) {
        const previous = pendingUpdate.value
        if (previous && previous !== update) release(previous)
        pendingUpdate.value = update
      } else if (!silent) {
        deps.showToast(`已经是最新版 ${deps.appVersion()}`, 'ok')
      }
    } catch (failure) {
      if (!silent && !installing.value) deps.showToast(updateErrorText(failure), 'err')
    } finally {
      if (!silent) updateChecking.value = false
    }
  }

  async function installUpdate(): Promise<void> {
    const update = pendingUpdate.value
    if (!update || installing.value || deps.operationRunning()) return
    installing.value = true
    installPercent.value = 0
    try {
      await update.downloadAndInstall(downloadTracker((p) => (installPercent.value = p)))
      deps.showToast('更新完成，正在重启…', 'ok')
      await relaunch()
    } catch (failure) {
      deps.showToast(updateErrorText(failure), 'err')
      installing.value = false
    }
  }

  function dismissUpdate(): void {
    if (installing.value) return
    const update = pendingUpdate.value
    if (update) release(update)
    pendingUpdate.value = null
  }

  return {
    updateChecking,
    pendingUpdate,
    installing,
    installPercent,
    updateDialogShown,
    checkForUpdate,
    installUpdate,
    dismissUpdate,
  }
}

export type Updates = ReturnType<typeof createUpdates>
