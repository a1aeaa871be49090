// The settings dialog's state and flow: edited fields, the live preview, saving, the shortcut
// button and the unsaved-changes prompt.
import { computed, onBeforeUnmount, ref, watch } from 'vue'
import type { AppContext } from './appContext'
import { addCustomColor, loadCustomColors } from './customColors'
import { dialogState } from './dialogState'
import { DEFAULT_BADGE_CHARS, firstVisibleChar, limitBadgeText, validateName } from './drafts'
import { errorText } from './errors'
import { ignoreWhileRunning } from './ignoreWhileRunning'
import { isComposingInput, isImeKey } from './ime'
import { invoke } from './native'
import type { BadgeMode, InstanceView } from './types'

const PREVIEW_DEBOUNCE_MS = 260

/** The fields of the dialog, as far as change detection needs them. */
export interface SettingsFields {
  name: string
  color: string
  badge: string
  mode: BadgeMode
}

/** One line of the unsaved-changes list: a text change, or a colour change drawn as two discs. */
export type SettingsChange =
  | { label: string; kind: 'text'; from: string; to: string }
  | { label: string; kind: 'color'; from: string; to: string }

const modeText = (mode: BadgeMode) => (mode === 'none' ? '不显示' : '显示')
const labelText = (label: string) => label || '名字首字'

/** The changes the unsaved-changes prompt lists, in its order; colours stay colour strings. */
export function settingsChanges(target: InstanceView, fields: SettingsFields): SettingsChange[] {
  const changes: SettingsChange[] = []
  const name = fields.name.trim()
  if (name !== target.name) changes.push({ label: '名称', kind: 'text', from: target.name, to: name || '（空）' })
  if (fields.mode !== target.badgeMode) {
    changes.push({ label: '角标', kind: 'text', from: modeText(target.badgeMode), to: modeText(fields.mode) })
  }
  if (fields.mode !== 'none' && fields.color !== target.color) {
    changes.push({ label: '角标颜色', kind: 'color', from: target.color, to: fields.color })
  }
  if (fields.mode !== 'none' && fields.badge !== target.badgeLabel) {
    changes.push({ label: '角标文字', kind: 'text', from: labelText(target.badgeLabel), to: labelText(fields.badge) })
  }
  return changes
}

export type SettingsDialogController = ReturnType<typeof createSettingsDialog>

const state = dialogState<SettingsDialogController>('SettingsDialog')

/** Called once in App's setup; SettingsDialog.vue takes the state from here. */
export function useSettingsDialog(ctx: AppContext) {
  const dialog = createSettingsDialog(ctx)
  state.provide(dialog)
  onBeforeUnmount(dialog.closeSettings)
  return { openSettings: dialog.openSettings }
}

export const useSettingsDialogState = (): SettingsDialogController => state.use()

export function createSettingsDialog(ctx: AppContext) {
  const settingsId = ref<string | null>(null)
  const nameField = ref('')
  const nameComposing = ref(false)
  const colorField = ref('')
  const badgeField = ref('')
  const modeField = ref<BadgeMode>('text')
  const badgeComposing = ref(false)
  const previewUrl = ref('')
  const previewLoading = ref(false)
  const unsavedPrompt = ref(false)
  let previewTimer: ReturnType<typeof setTimeout> | undefined
  let previewSequence = 0

  const target = computed(() => ctx.instances.value.find((i) => i.id === settingsId.value) ?? null)
  // Windows lets every field change at any time, also while the instance's WeChat runs.
  const editable = computed(() => target.value !== null)
  const trimmedName = computed(() => nameField.value.trim())
  const nameChanged = computed(() => target.value !== null && trimmedName.value !== target.value.name)
  const nameError = computed(() =>
    nameChanged.value && target.value ? validateName(trimmedName.value, target.value.id, ctx.instances.value) : null,
  )
  const iconChanged = computed(
    () =>
      target.value !== null &&
      (colorField.value !== target.value.color ||
        badgeField.value !== target.value.badgeLabel ||
        modeField.value !== target.value.badgeMode),
  )
  const dirty = computed(() => nameChanged.value || iconChanged.value)
  const previewName = computed(() =>
    trimmedName.value !== '' && !nameError.value ? trimmedName.value : (target.value?.name ?? ''),
  )
  const firstChar = computed(() => firstVisibleChar(previewName.value) || '微')
  // A shortcut write for this instance must end before it is renamed, re-iconed or deleted, or
  // the shortcut could keep the old name or point at an instance that is gone.
  const shortcutWriting = computed(() => settingsId.value !== null && ctx.shortcutWrites.has(settingsId.value))
  const canSave = computed(
    () => ctx.canStartOperation.value && !shortcutWriting.value && dirty.value && !nameError.value && editable.value,
  )
  const canDelete = computed(() => ctx.canStartOperation.value && !shortcutWriting.value)
  const changes = computed(() =>
    target.value
      ? settingsChanges(target.value, {
          name: nameField.value,
          color: colorField.value,
          badge: badgeField.value,
          mode: modeField.value,
        })
      : [],
  )
  const unsavedWarning = computed(() => (nameError.value ? `名称还有问题（${nameError.value}），先改好才能保存` : ''))
  const maxBadgeChars = () => ctx.environment.value?.maxBadgeChars ?? DEFAULT_BADGE_CHARS

  // The instance vanished from the list (deleted elsewhere): the dialog goes, edits with it.
  watch(target, (now) => {
    if (settingsId.value !== null && now === null) closeSettings()
  })

  function scheduleSettingsPreview(delay = PREVIEW_DEBOUNCE_MS): void {
    clearTimeout(previewTimer)
    previewTimer = setTimeout(() => void renderPreview(), delay)
  }

  // Only the answer to the latest request, for the instance still shown, is kept.
  async function renderPreview(): Promise<void> {
    if (!target.value) return
    const sequence = ++previewSequence
    const shownId = settingsId.value
    const current = () => sequence === previewSequence && settingsId.value === shownId
    previewLoading.value = true
    try {
      const url = await invoke<string>('preview_icon', {
        name: previewName.value,
        label: badgeField.value,
        color: colorField.value,
        badgeMode: modeField.value,
      })
      if (current()) previewUrl.value = url
    } catch (failure) {
      if (current()) ctx.showToast(errorText(failure), 'err')
    }
    if (sequence === previewSequence) previewLoading.value = false
  }

  function openSettings(instance: InstanceView): void {
    settingsId.value = instance.id
    nameField.value = instance.name
    nameComposing.value = false
    colorField.value = instance.color
    badgeField.value = instance.badgeLabel
    modeField.value = instance.badgeMode
    badgeComposing.value = false
    previewUrl.value = ''
    unsavedPrompt.value = false
    void loadCustomColors(ctx)
    scheduleSettingsPreview(0)
  }

  function closeSettings(): void {
    settingsId.value = null
    unsavedPrompt.value = false
    clearTimeout(previewTimer)
    previewSequence += 1
    previewLoading.value = false
    previewUrl.value = ''
    nameComposing.value = false
    badgeComposing.value = false
  }

  function requestCloseSettings(): void {
    if (!target.value) return
    if (dirty.value) unsavedPrompt.value = true
    else closeSettings()
  }

  // The name follows the field even mid-composition (the error shows as typed); the preview only
  // follows a change of the first character, and every finished composition.
  function onNameInput(event: Event): void {
    const before = firstChar.value
    nameField.value = (event.target as HTMLInputElement).value
    if (isComposingInput(event) || nameComposing.value) return
    if (firstChar.value !== before) scheduleSettingsPreview()
  }

  function onNameCompositionEnd(event: CompositionEvent): void {
    nameComposing.value = false
    nameField.value = (event.target as HTMLInputElement).value
    scheduleSettingsPreview()
  }

  function onNameKeydown(event: KeyboardEvent): void {
    if (event.key !== 'Enter' || isImeKey(event, nameComposing.value)) return
    event.preventDefault()
    void saveSettings().catch(() => {})
  }

  function applyBadge(field: HTMLInputElement): void {
    const limited = limitBadgeText(field.value, maxBadgeChars())
    if (field.value !== limited) field.value = limited
    badgeField.value = limited
    scheduleSettingsPreview()
  }

  function onBadgeInput(event: Event): void {
    const field = event.target as HTMLInputElement
    if (isComposingInput(event) || badgeComposing.value) {
      badgeField.value = field.value
      return
    }
    applyBadge(field)
  }

  function onBadgeCompositionEnd(event: CompositionEvent): void {
    badgeComposing.value = false
    applyBadge(event.target as HTMLInputElement)
  }

  function selectNoBadge(): void {
    if (modeField.value === 'none') return
    modeField.value = 'none'
    scheduleSettingsPreview(0)
  }

  function selectColor(color: string): void {
    if (colorField.value === color && modeField.value === 'text') return
    colorField.value = color
    modeField.value = 'text'
    scheduleSettingsPreview(0)
  }

  function pickColor(picked: string): void {
    const hex = picked.toUpperCase()
    void addCustomColor(ctx, hex)
    selectColor(hex)
  }

  /**
   * Renames first, then changes the icon, as one held operation, so that nothing else can start
   * between the two steps; reports whether everything it tried succeeded.
   */
  async function saveSettings(): Promise<boolean> {
    const instance = target.value
    if (!instance || !canSave.value) return false
    const { id } = instance
    const oldName = instance.name
    const newName = trimmedName.value
    const renameNeeded = newName !== oldName
    const iconRequest = iconChanged.value
      ? { id, color: colorField.value, badgeLabel: badgeField.value, badgeMode: modeField.value }
      : null
    if (!ctx.beginOperation(true)) return false
    closeSettings()
    try {
      if (renameNeeded) {
        const renamed = await ctx.runStep(
          () => invoke<InstanceView>('rename_instance', { id, name: newName }),
          iconRequest ? null : `「${oldName}」已改名为「${newName}」`,
          { title: `给「${oldName}」改名失败`, action: `把分身「${oldName}」改名为「${newName}」`, instanceId: id },
        )
        if (renamed === null) return false
        // The list shows the new name while the icon changes; a failed reload stops nothing.
        if (iconRequest) await ctx.loadInstances().catch(() => {})
      }
      if (!iconRequest) return true
      const changed = await ctx.runStep(
        () => invoke<InstanceView>('set_instance_icon', iconRequest),
        renameNeeded ? `「${oldName}」已改名为「${newName}」，图标也换好了` : `「${oldName}」的图标换好了`,
        {
          title: renameNeeded ? `名字已改成「${newName}」，但图标没换成` : `换「${oldName}」的图标失败`,
          action: `给分身「${newName}」换图标`,
          instanceId: id,
        },
      )
      return changed !== null
    } finally {
      ctx.endOperation()
      // Background reload: its failure is never shown; the next poll tries again.
      await ctx.loadInstances().catch(() => {})
    }
  }

  /**
   * Outside the one-operation discipline: no mask, and the dialog stays open. A second click
   * while the first call runs is ignored, so a double click writes the shortcut once.
   */
  const createShortcutFromSettings = ignoreWhileRunning(async (instance: InstanceView) => {
    try {
      await ctx.backgroundWrite(() => invoke('create_shortcut', { id: instance.id }), instance.id)
    } catch (failure) {
      ctx.showToast(errorText(failure), 'err')
      return
    }
    ctx.showToast(`已在桌面放好「${instance.name}」的快捷方式`)
    await ctx.loadInstances().catch(() => {})
  })

  /** Deleting drops unsaved edits without asking; the confirmation is the next step. */
  function startDelete(): void {
    const instance = target.value
    if (!instance || !canDelete.value) return
    closeSettings()
    ctx.openDeleteConfirm(instance)
  }

  // The prompt's three ways out.
  function keepEditing(): void {
    unsavedPrompt.value = false
  }

  function saveFromPrompt(): void {
    unsavedPrompt.value = false
    void saveSettings().catch(() => {})
  }

  return {
    ctx,
    settingsId,
    nameField,
    nameComposing,
    colorField,
    badgeField,
    modeField,
    badgeComposing,
    previewUrl,
    previewLoading,
    unsavedPrompt,
    target,
    editable,
    nameError,
    dirty,
    firstChar,
    canSave,
    canDelete,
    changes,
    unsavedWarning,
    maxBadgeChars,
    openSettings,
    closeSettings,
    requestCloseSettings,
    scheduleSettingsPreview,
    onNameInput,
    onNameCompositionEnd,
    onNameKeydown,
    onBadgeInput,
    onBadgeCompositionEnd,
    selectNoBadge,
    selectColor,
    pickColor,
    saveSettings,
    createShortcutFromSettings,
    startDelete,
    keepEditing,
    saveFromPrompt,
  }
}
