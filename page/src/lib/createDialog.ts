// The create dialog's state and flow: rows, defaults, previews, the batch check and the batch itself.
import { nextTick, onBeforeUnmount, reactive, ref, watch } from 'vue'
import type { AppContext } from './appContext'
import { addCustomColor, loadCustomColors } from './customColors'
import { dialogState } from './dialogState'
import {
  DEFAULT_BADGE_CHARS,
  batchSummary,
  checkDrafts,
  clampBadgeText,
  draftSignature,
  nextDefaultColor,
  nextDefaultName,
  type RowFailure,
} from './drafts'
import { errorText } from './errors'
import { invoke } from './native'
import type { InstanceDraft, InstanceView } from './types'

const PREVIEW_DEBOUNCE_MS = 200
export const CREATE_BLOCKED_TEXT = '还有别的操作没结束，分身还没建，等它结束后再点创建'
const PREVIEW_SIZE = 96

export type CreateDialogController = ReturnType<typeof createCreateDialog>

const state = dialogState<CreateDialogController>('CreateDialog')

/** Called once in App's setup; CreateDialog.vue takes the state from here. */
export function useCreateDialog(ctx: AppContext) {
  const dialog = createCreateDialog(ctx)
  state.provide(dialog)
  onBeforeUnmount(dialog.dispose)
  return { openCreateDialog: dialog.openCreateDialog, createInstances: dialog.createInstances }
}

export const useCreateDialogState = (): CreateDialogController => state.use()

export function createCreateDialog(ctx: AppContext) {
  const rows = ref<InstanceDraft[]>([])
  const open = ref(false)
  const error = ref('')
  const badgeComposing = ref(false)
  // Set once per page life: reopening the dialog keeps the user's choice.
  const shortcutWanted = ref(true)
  const draftIcons = reactive(new Map<string, string>())
  const pendingSignatures = new Set<string>()
  let rowCounter = 0
  let previewTimer: ReturnType<typeof setTimeout> | undefined

  const maxBadgeChars = () => ctx.environment.value?.maxBadgeChars ?? DEFAULT_BADGE_CHARS

  function addDraft(): boolean {
    if (rows.value.length >= ctx.remainingSlots.value) return false
    const name = nextDefaultName(ctx.instances.value, rows.value)
    const color = nextDefaultColor(ctx.instances.value, rows.value, ctx.presets.value.map((p) => p.key))
    rowCounter += 1
    rows.value.push({ id: rowCounter, name, badge: '', color, badgeMode: 'text' })
    return true
  }

  function removeDraft(index: number): void {
    rows.value.splice(index, 1)
    if (rows.value.length === 0) addDraft()
    error.value = ''
  }

  function focusDraftRow(index: number): void {
    void nextTick(() => {
      const field = document.querySelectorAll<HTMLInputElement>('.draft-name')[index]
      field?.focus()
    })
  }

  function openCreateDialog(): void {
    error.value = ''
    badgeComposing.value = false
    void loadCustomColors(ctx)
    rows.value = []
    if (addDraft()) open.value = true
  }

  function closeCreateDialog(): void {
    open.value = false
  }

  /** Applies the badge rule to what the field shows and stores the result in the row. */
  function applyBadge(row: InstanceDraft, field: HTMLInputElement): void {
    const clamped = clampBadgeText(field.value, maxBadgeChars())
    if (field.value !== clamped) field.value = clamped
    row.badge = clamped
  }

  function pickColor(row: InstanceDraft, picked: string): void {
    const hex = picked.toUpperCase()
    row.color = hex
    row.badgeMode = 'text'
    void addCustomColor(ctx, hex)
  }

  // One request at a time, rows in order; equal signatures share one image for the page's life.
  async function refreshDraftIcons(): Promise<void> {
    if (!ctx.environment.value?.wechatInstalled) return
    for (const row of [...rows.value]) {
      const signature = draftSignature(row)
      if (draftIcons.has(signature) || pendingSignatures.has(signature)) continue
      pendingSignatures.add(signature)
      try {
        const url = await invoke<string>('preview_icon', {
          // A blank name draws like WeChat's own, matching the row's fallback label 微.
          name: row.name.trim() === '' ? '微信' : row.name,
          label: row.badge,
          color: row.color,
          size: PREVIEW_SIZE,
          badgeMode: row.badgeMode,
        })
        draftIcons.set(signature, url)
      } catch {
        // The row keeps its coloured square and asks again on its next change.
      } finally {
        pendingSignatures.delete(signature)
      }
    }
  }

  const stopWatch = watch(
    rows,
    () => {
      clearTimeout(previewTimer)
      previewTimer = setTimeout(() => void refreshDraftIcons(), PREVIEW_DEBOUNCE_MS)
    },
    { deep: true },
  )

  async function submitDrafts(): Promise<void> {
    if (!ctx.canStartOperation.value) return
    const check = checkDrafts(rows.value, ctx.instances.value, ctx.remainingSlots.value)
    if (!check.ok) {
      error.value = check.error
      return
    }
    error.value = ''
    // The batch is one operation, held from here: nothing else can start while the risk
    // notice's status is still being asked for, so the rows are never dropped at a busy check.
    if (!ctx.beginOperation(false)) return
    closeCreateDialog()
    if (!(await ctx.riskAcknowledged())) {
      ctx.endOperation()
      ctx.openRiskNotice('create', check.rows)
      return
    }
    await runBatch(check.rows)
  }

  /** Rows confirmed in the risk notice; when another operation runs, they go back to the dialog. */
  async function createInstances(batch: InstanceDraft[]): Promise<void> {
    if (!ctx.beginOperation(false)) {
      rows.value = batch.map((row) => ({ ...row }))
      badgeComposing.value = false
      error.value = CREATE_BLOCKED_TEXT
      open.value = true
      return
    }
    await runBatch(batch)
  }

  // Creates the rows one after another inside the operation already taken, and ends it.
  async function runBatch(batch: InstanceDraft[]): Promise<void> {
    const created: string[] = []
    const failures: RowFailure[] = []
    const shortcutFailures: string[] = []
    try {
      for (const [index, row] of batch.entries()) {
        ctx.progressPrefix.value = batch.length > 1 ? `第 ${index + 1} 个 / 共 ${batch.length} 个 · ` : ''
        ctx.progress.value = { message: '准备中…', percent: 5 }
        let view: InstanceView
        try {
          view = await invoke<InstanceView>('create_instance', {
            name: row.name,
            color: row.color,
            badgeLabel: row.badge.trim(),
            badgeMode: row.badgeMode,
          })
        } catch (failure) {
          failures.push({ name: row.name, reason: errorText(failure) })
          continue
        }
        created.push(row.name)
        if (!shortcutWanted.value) continue
        try {
          await invoke('create_shortcut', { id: view.id })
        } catch (failure) {
          shortcutFailures.push(`「${row.name}」：${errorText(failure)}`)
        }
      }
    } finally {
      ctx.endOperation()
      ctx.progressPrefix.value = ''
    }
    const summary = batchSummary(created, failures, shortcutFailures)
    if (summary.kind === 'ok') ctx.showToast(summary.text, 'ok')
    else if (summary.kind === 'shortcut') ctx.showToast(summary.text, 'err')
    else ctx.routeError(summary.reason, summary.info, summary.toastText)
    // Background reload: its failure is never shown; the next poll tries again.
    await ctx.loadInstances().catch(() => {})
  }

  function dispose(): void {
    clearTimeout(previewTimer)
    stopWatch()
  }

  return {
    ctx,
    rows,
    open,
    error,
    badgeComposing,
    shortcutWanted,
    draftIcons,
    maxBadgeChars,
    openCreateDialog,
    closeCreateDialog,
    addDraft,
    removeDraft,
    focusDraftRow,
    applyBadge,
    pickColor,
    addCustomColor: (hex: string) => addCustomColor(ctx, hex),
    refreshDraftIcons,
    submitDrafts,
    createInstances,
    dispose,
  }
}
