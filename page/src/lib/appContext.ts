// The page's shared state and the functions every screen uses. App creates one context and
// provides it; the screens inject it.
import { computed, inject, nextTick, reactive, ref, shallowReactive, type InjectionKey } from 'vue'
import { colorHex as hexOf } from './colors'
import { errorText, isShortError } from './errors'
import { ignoreWhileRunning } from './ignoreWhileRunning'
import { keepFocusHome } from './modalStack'
import { appVersion as readAppVersion, invoke, listen, openFileDialog, openUrl, type Unlisten } from './native'
import { createUpdates } from './updates'
import type {
  ColorOption,
  ConfirmRequest,
  EnvStatus,
  FailureInfo,
  FailureRequest,
  InstanceDraft,
  InstanceView,
  PageName,
  RiskScene,
  TaskProgress,
  Toast,
  ToastType,
} from './types'

export const TOAST_MS = 2800
export const POLL_MS = 2500
const DEFAULT_LIMIT = 10
export const WECHAT_DOWNLOAD_URL = 'https://pc.weixin.qq.com/'

export interface CardIcon {
  sig: string
  url: string
}

/** What a card's icon depends on: a new signature asks for a new image. */
export function cardSignature(instance: Pick<InstanceView, 'badgeMode' | 'color' | 'effectiveLabel'>): string {
  return `${instance.badgeMode}|${instance.color}|${instance.effectiveLabel}`
}

function sameRecord(a: InstanceView, b: InstanceView): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof InstanceView>
  for (const key of keys) if (a[key] !== b[key]) return false
  return true
}

/**
 * The new list with every unchanged record kept as the same object (and the old list itself
 * when nothing changed), so a poll that changes nothing re-renders nothing.
 */
export function mergeInstances(old: InstanceView[], fresh: InstanceView[]): InstanceView[] {
  const byId = new Map(old.map((i) => [i.id, i]))
  let changed = old.length !== fresh.length
  const merged = fresh.map((record, at) => {
    const previous = byId.get(record.id)
    const kept = previous && sameRecord(previous, record) ? previous : record
    if (kept !== old[at]) changed = true
    return kept
  })
  return changed ? merged : old
}

export function createAppContext() {
  const page = ref<PageName>('clones')
  const environment = ref<EnvStatus | null>(null)
  const appVersion = ref('')
  const busy = ref(false)
  const progress = ref<TaskProgress | null>(null)
  const progressPrefix = ref('')
  const failure = ref<FailureInfo | null>(null)
  const serviceOpen = ref(false)
  const serviceDetail = ref('')
  const toast = ref<Toast | null>(null)

  const instances = ref<InstanceView[]>([])
  const presets = ref<ColorOption[]>([])
  const customColors = ref<string[]>([])
  const loading = ref(true)
  const cardIcons = shallowReactive(new Map<string, CardIcon>())
  const pendingIconKeys = new Set<string>()

  const confirm = ref<ConfirmRequest | null>(null)
  // null until risk_notice_status has answered: not known counts as not acknowledged.
  const acknowledged = ref<boolean | null>(null)
  const noticeOpen = ref(false)
  const noticeScene = ref<RiskScene>('create')
  const pendingDrafts = ref<InstanceDraft[] | null>(null)

  const instanceLimit = computed(() => environment.value?.maxInstances ?? DEFAULT_LIMIT)
  const remainingSlots = computed(() => Math.max(0, instanceLimit.value - instances.value.length))
  const canCreate = computed(() => {
    const env = environment.value
    return !!env && env.supported && env.wechatInstalled && instances.value.length < instanceLimit.value
  })
  const runningCount = computed(() => instances.value.filter((i) => i.running).length)

  // Writes that run beside the operations (the settings dialog's shortcut button, the WeChat
  // path): an update waits for them, and an instance's shortcut write keeps its rename and its
  // deletion from starting.
  const shortcutWrites = reactive(new Set<string>())
  const pathWrites = ref(0)
  // Nothing starts while an update installs: the restart would cut it short.
  const canStartOperation = computed(() => !busy.value && !updates.installing.value)
  const nothingRunning = () => !busy.value && shortcutWrites.size === 0 && pathWrites.value === 0

  // Timers and listeners that end with the page.
  let toastTimer: ReturnType<typeof setTimeout> | undefined
  let pollTimer: ReturnType<typeof setTimeout> | undefined
  let unlistenProgress: Unlisten | undefined
  let disposed = false

  function showToast(text: string, type: ToastType = 'ok'): void {
    clearTimeout(toastTimer)
    toast.value = { text, type }
    toastTimer = setTimeout(() => (toast.value = null), TOAST_MS)
  }

  function colorHex(color: string): string {
    return hexOf(color, presets.value)
  }

  function routeError(text: string, info: FailureRequest | null, toastText?: string): void {
    if (!info || isShortError(text)) {
      showToast(toastText ?? text, 'err')
      return
    }
    const open = failure.value
    // The same failure again keeps its dialog (and its collected diagnostics).
    if (open && open.action === info.action && open.error === text) return
    failure.value = { ...info, error: text }
  }

  async function loadEnv(): Promise<void> {
    environment.value = await invoke<EnvStatus>('get_env_status')
  }

  async function refreshInstanceIcons(): Promise<void> {
    if (!environment.value?.wechatInstalled) return
    for (const instance of instances.value) {
      const sig = cardSignature(instance)
      if (cardIcons.get(instance.id)?.sig === sig) continue
      const key = `${instance.id}|${sig}`
      if (pendingIconKeys.has(key)) continue
      pendingIconKeys.add(key)
      try {
        const url = await invoke<string>('preview_icon', {
          name: instance.name,
          label: instance.badgeLabel,
          color: instance.color,
          size: 96,
          badgeMode: instance.badgeMode,
        })
        cardIcons.set(instance.id, { sig, url })
      } catch {
        // The card keeps its previous image or its coloured square; the next load asks again.
      } finally {
        pendingIconKeys.delete(key)
      }
    }
    const ids = new Set(instances.value.map((i) => i.id))
    for (const id of [...cardIcons.keys()]) if (!ids.has(id)) cardIcons.delete(id)
  }

  async function loadInstances(): Promise<void> {
    const fresh = await invoke<InstanceView[]>('list_instances')
    instances.value = mergeInstances(instances.value, Array.isArray(fresh) ? fresh : [])
    loading.value = false
    void refreshInstanceIcons()
  }

  /**
   * Takes the one operation slot (busy, and the mask when masked); false when an operation
   * runs or an update installs. endOperation gives it back.
   */
  function beginOperation(masked: boolean): boolean {
    if (!canStartOperation.value) return false
    busy.value = true
    if (masked) progress.value = { message: '处理中…', percent: 8 }
    return true
  }

  function endOperation(): void {
    busy.value = false
    progress.value = null
  }

  /** One step of a held operation: its success toast, or its failure routed and null. */
  async function runStep<T>(action: () => Promise<T>, okText: string | null, info: FailureRequest | null): Promise<T | null> {
    try {
      const result = await action()
      if (okText) showToast(okText, 'ok')
      return result
    } catch (failed) {
      routeError(errorText(failed), info)
      return null
    }
  }

  async function runOperation<T>(
    action: () => Promise<T>,
    okText: string | null,
    masked = true,
    info: FailureRequest | null = null,
  ): Promise<T | null> {
    if (!beginOperation(masked)) return null
    let result: T | null
    try {
      result = await runStep(action, okText, info)
    } finally {
      endOperation()
    }
    await loadInstances()
    // The reload may have taken away the card whose button the focus went back to.
    void nextTick(keepFocusHome)
    return result
  }

  /** Runs a write beside the operations, counted so that an update waits for it. */
  async function backgroundWrite<T>(write: () => Promise<T>, shortcutOf?: string): Promise<T> {
    if (shortcutOf) shortcutWrites.add(shortcutOf)
    else pathWrites.value += 1
    try {
      return await write()
    } finally {
      if (shortcutOf) shortcutWrites.delete(shortcutOf)
      else pathWrites.value -= 1
    }
  }

  function openServiceDialog(detail = ''): void {
    serviceDetail.value = detail
    serviceOpen.value = true
  }

  function closeServiceDialog(): void {
    serviceOpen.value = false
    serviceDetail.value = ''
  }

  // Button handlers start operations without waiting; a failed reload at their end shows nothing.
  function fireAndForget(run: Promise<unknown>): void {
    run.catch(() => {})
  }

  function openInstance(instance: InstanceView): void {
    const { id, name } = instance
    fireAndForget(
      runOperation(() => invoke('start_instance', { id }), `正在打开「${name}」`, false, {
        title: `打开「${name}」失败`,
        action: `打开分身「${name}」`,
        instanceId: id,
      }),
    )
  }

  function exitInstance(instance: InstanceView): void {
    const { id, name } = instance
    fireAndForget(
      runOperation(() => invoke('stop_instance', { id }), `已退出「${name}」`, false, {
        title: `退出「${name}」失败`,
        action: `退出分身「${name}」`,
        instanceId: id,
      }),
    )
  }

  // One file dialog at a time: a second click while the first dialog or its calls run is ignored.
  const pickWeChatPath = ignoreWhileRunning(async () => {
    try {
      const picked = await openFileDialog({
        title: '选择微信主程序 Weixin.exe',
        multiple: false,
        directory: false,
        filters: [{ name: '微信主程序', extensions: ['exe'] }],
      })
      if (typeof picked !== 'string' || picked === '') return
      await backgroundWrite(() => invoke('set_wechat_path', { path: picked }))
      await loadEnv()
      const version = environment.value?.wechatVersion
      showToast(version ? `已找到微信 ${version}` : '已记住微信的位置', 'ok')
    } catch (failed) {
      showToast(errorText(failed), 'err')
    }
  })

  function openDownloadPage(): void {
    openUrl(WECHAT_DOWNLOAD_URL).catch((failed) => showToast(errorText(failed), 'err'))
  }

  function openDeleteConfirm(instance: InstanceView): void {
    const { id, name } = instance
    const account = instance.hasAccount
    confirm.value = {
      icon: 'delete',
      title: '删除分身',
      body: account ? '默认只删这个分身的程序，这个号的聊天记录还留在电脑上。' : '删掉后这个分身就没了，需要时可以重新建一个。',
      target: { id, name, color: instance.color, note: account ? '已登录过微信号' : '没登录过微信号' },
      danger: true,
      okText: '删除',
      showData: instance.dataExists,
      dataLabel: account ? '同时删除聊天记录' : '同时清掉本地缓存',
      dataHint: account ? '这个号在本机的聊天记录会一并删掉，不可恢复' : '这个分身没登录过，删掉不会丢聊天记录',
      onOk: (deleteData) => {
        confirm.value = null
        fireAndForget(
          runOperation(
            () => invoke('delete_instance', { id, deleteData }),
            deleteData ? `已删除「${name}」和它的本地数据` : `已删除「${name}」`,
            true,
            { title: `删除「${name}」失败`, action: `删除分身「${name}」`, instanceId: id },
          ),
        )
      },
    }
  }

  function openRiskNotice(scene: RiskScene, drafts?: InstanceDraft[]): void {
    if (scene === 'create') pendingDrafts.value = drafts ?? null
    noticeScene.value = scene
    noticeOpen.value = true
  }

  /** The notice was acknowledged; gives the rows to create for the scene "create". */
  function noticeConfirmed(): InstanceDraft[] | null {
    acknowledged.value = true
    noticeOpen.value = false
    if (noticeScene.value !== 'create') return null
    const drafts = pendingDrafts.value
    pendingDrafts.value = null
    return drafts
  }

  function noticeClosed(): void {
    noticeOpen.value = false
    if (noticeScene.value === 'create') pendingDrafts.value = null
  }

  // One status question at a time; a failure counts as never acknowledged. An acknowledgement
  // made while the question was on its way stands.
  let riskStatusCall: Promise<void> | null = null
  function askRiskStatus(): Promise<void> {
    const settle = (known: boolean) => {
      if (acknowledged.value === null) acknowledged.value = known
    }
    riskStatusCall ??= invoke<unknown>('risk_notice_status')
      .then(
        // Only a stored time counts: an empty, missing or malformed answer is no acknowledgement.
        (stamp) => settle(typeof stamp === 'string' && stamp !== ''),
        () => settle(false),
      )
      .finally(() => (riskStatusCall = null))
    return riskStatusCall
  }

  /**
   * Whether the notice was acknowledged, asking the native side first while that is not known
   * (also when a failed start never reached its check): no instance is created without it.
   */
  async function riskAcknowledged(): Promise<boolean> {
    if (acknowledged.value === null) await askRiskStatus()
    return acknowledged.value === true
  }

  async function checkRiskNotice(): Promise<void> {
    if (!(await riskAcknowledged()) && instances.value.length > 0) openRiskNotice('startup')
  }

  const updates = createUpdates({ appVersion: () => appVersion.value, showToast, operationRunning: () => !nothingRunning() })

  function onWindowFocus(): void {
    loadEnv().catch(() => {})
  }

  async function loadPresets(): Promise<void> {
    presets.value = await invoke<ColorOption[]>('list_colors')
  }

  // One call at a time, in order; the first failure stops the rest.
  async function startSequence(): Promise<void> {
    appVersion.value = await readAppVersion()
    await loadEnv()
    await loadPresets()
    await loadInstances()
    await checkRiskNotice()
    void updates.checkForUpdate(true)
  }

  /** The mount sequence: listeners, the first loads, then the polling timer. */
  async function mount(): Promise<void> {
    window.addEventListener('focus', onWindowFocus)
    try {
      const off = await listen<TaskProgress>('task-progress', (payload) => (progress.value = payload))
      if (disposed) off()
      else unlistenProgress = off
      await startSequence()
    } catch (failed) {
      loading.value = false
      routeError(errorText(failed), { title: '读不出分身列表', action: '启动Tessaro、读取分身列表' })
    }
    schedulePoll()
  }

  // Each tick is planned when the previous one has ended, so a slow host never gets a pile.
  function schedulePoll(): void {
    if (disposed) return
    pollTimer = setTimeout(async () => {
      if (!busy.value) await pollTick()
      schedulePoll()
    }, POLL_MS)
  }

  // A start that failed part-way left the version, the environment or the presets missing:
  // each tick asks for them again (the environment first, so the card icons can load with the
  // list).
  async function pollTick(): Promise<void> {
    if (!appVersion.value) appVersion.value = await readAppVersion().catch(() => '')
    if (!environment.value) await loadEnv().catch(() => {})
    if (presets.value.length === 0) await loadPresets().catch(() => {})
    await loadInstances().catch(() => {})
  }

  function dispose(): void {
    disposed = true
    window.removeEventListener('focus', onWindowFocus)
    clearTimeout(pollTimer)
    clearTimeout(toastTimer)
    unlistenProgress?.()
  }

  return {
    // state
    page,
    environment,
    appVersion,
    busy,
    canStartOperation,
    shortcutWrites,
    progress,
    progressPrefix,
    failure,
    serviceOpen,
    serviceDetail,
    toast,
    instances,
    presets,
    customColors,
    loading,
    cardIcons,
    confirm,
    acknowledged,
    noticeOpen,
    noticeScene,
    pendingDrafts,
    updates,
    // derived
    instanceLimit,
    remainingSlots,
    canCreate,
    runningCount,
    // functions
    showToast,
    errorText,
    isShortError,
    colorHex,
    routeError,
    runOperation,
    beginOperation,
    endOperation,
    runStep,
    backgroundWrite,
    loadEnv,
    loadInstances,
    refreshInstanceIcons,
    openServiceDialog,
    closeServiceDialog,
    openInstance,
    exitInstance,
    pickWeChatPath,
    openDownloadPage,
    openDeleteConfirm,
    openRiskNotice,
    noticeConfirmed,
    noticeClosed,
    riskAcknowledged,
    checkRiskNotice,
    mount,
    dispose,
  }
}

export type AppContext = ReturnType<typeof createAppContext>

export const APP_CONTEXT: InjectionKey<AppContext> = Symbol('tessaro-app')

export function useAppContext(): AppContext {
  const ctx = inject(APP_CONTEXT, null)
  if (!ctx) throw new Error('useAppContext outside App')
  return ctx
}
