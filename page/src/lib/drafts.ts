// Rules of the create and settings dialogs that need no component: names, badge texts, row
// defaults, preview signatures, batch checks and the texts that sum up a batch.

import type { InstanceDraft } from './types'

/** What the rules need to know of an existing instance. */
export interface NamedInstance {
  id: string
  name: string
  color: string
}

export const MAX_NAME_CHARS = 16
export const DEFAULT_BADGE_CHARS = 2
const DEFAULT_NAMES = ['工作号', '个人号', '店铺号']
const NAME_PATTERN = /^[\u4e00-\u9fffA-Za-z0-9_-]+$/
const OFFICIAL_NAMES = ['WeChat', '微信']

// Characters are code points, so a character outside the BMP counts once.
function chars(text: string): string[] {
  return Array.from(text)
}

function visibleChars(text: string): string[] {
  return chars(text).filter((c) => !/\s/u.test(c))
}

/** The first character that is not white space, or the empty text. */
export function firstVisibleChar(text: string): string {
  return visibleChars(text)[0] ?? ''
}

/** The page's own name rule; the name is already trimmed. Gives the message, or null when it passes. */
export function validateName(name: string, selfId: string | null, instances: readonly NamedInstance[]): string | null {
  if (name === '') return '请填写分身名称'
  if (chars(name).length > MAX_NAME_CHARS) return `名称最多 ${MAX_NAME_CHARS} 个字`
  if (!NAME_PATTERN.test(name)) return '名称只能用中文、英文、数字、下划线和短横线'
  if (OFFICIAL_NAMES.includes(name)) return '别用和官方微信一样的名字，容易搞混'
  if (instances.some((i) => i.id !== selfId && i.name === name)) return '已经有同名分身了'
  return null
}

/** Create dialog: keeps only the visible characters, at most `max` of them. */
export function clampBadgeText(text: string, max: number): string {
  return visibleChars(text).slice(0, max).join('')
}

/** Settings dialog: the text stays as typed (spaces too) until it has more visible characters than allowed. */
export function limitBadgeText(text: string, max: number): string {
  const visible = visibleChars(text)
  return visible.length > max ? visible.slice(0, max).join('') : text
}

/** The label a row's icon shows: its badge, else the name's first character, else 微. */
export function draftLabel(row: Pick<InstanceDraft, 'name' | 'badge'>): string {
  const badge = visibleChars(row.badge).slice(0, 2).join('')
  return badge || firstVisibleChar(row.name) || '微'
}

/** Rows whose icons would look alike share one signature, and so one preview. */
export function draftSignature(row: Pick<InstanceDraft, 'name' | 'badge' | 'color' | 'badgeMode'>): string {
  return `${row.badgeMode}|${row.color}|${draftLabel(row)}`
}

export function nextDefaultName(instances: readonly NamedInstance[], rows: readonly InstanceDraft[]): string {
  const taken = new Set([...instances.map((i) => i.name.trim()), ...rows.map((r) => r.name.trim())])
  return DEFAULT_NAMES.find((n) => !taken.has(n)) ?? ''
}

export function nextDefaultColor(
  instances: readonly NamedInstance[],
  rows: readonly InstanceDraft[],
  presetKeys: readonly string[],
): string {
  if (presetKeys.length === 0) return 'blue'
  const used = new Set([...instances.map((i) => i.color), ...rows.map((r) => r.color)])
  return presetKeys.find((k) => !used.has(k)) ?? presetKeys[rows.length % presetKeys.length]
}

/** A row that passed the batch check, its name trimmed. */
export interface TakenDraft extends InstanceDraft {
  name: string
}

export type DraftCheck = { ok: true; rows: TakenDraft[] } | { ok: false; error: string }

/** The batch check of a submit: named rows only, within the free slots, each name valid and unique. */
export function checkDrafts(rows: readonly InstanceDraft[], instances: readonly NamedInstance[], remaining: number): DraftCheck {
  const taken = rows.filter((r) => r.name.trim() !== '').map((r) => ({ ...r, name: r.name.trim() }))
  if (taken.length === 0) return { ok: false, error: '请填写分身名称' }
  if (taken.length > remaining) return { ok: false, error: `还能再建 ${remaining} 个，你填了 ${taken.length} 个` }
  for (const [index, row] of taken.entries()) {
    const message = taken.slice(0, index).some((r) => r.name === row.name)
      ? '这一批里名字重复了'
      : validateName(row.name, null, instances)
    if (message) {
      const prefix = taken.length > 1 ? `第 ${index + 1} 行「${row.name}」：` : ''
      return { ok: false, error: prefix + message }
    }
  }
  return { ok: true, rows: taken }
}

/** The failure of one row of a batch. */
export interface RowFailure {
  name: string
  reason: string
}

export interface FailureDetails {
  title: string
  action: string
}

export type BatchSummary =
  | { kind: 'ok'; text: string }
  | { kind: 'shortcut'; text: string }
  | { kind: 'failed'; reason: string; info: FailureDetails; toastText: string }

/** How a finished batch is reported; shortcut failures count only when every creation succeeded. */
export function batchSummary(created: readonly string[], failures: readonly RowFailure[], shortcutFailures: readonly string[]): BatchSummary {
  if (failures.length === 0) {
    if (shortcutFailures.length > 0) {
      return { kind: 'shortcut', text: `分身建好了，但桌面快捷方式没放成，可以到分身「设置」里重新创建。${shortcutFailures[0]}` }
    }
    return { kind: 'ok', text: created.length > 1 ? `已创建 ${created.length} 个分身` : `已创建「${created[0] ?? ''}」` }
  }
  const { name, reason } = failures[0]
  const f = failures.length
  const done = created.length > 0 ? `已建好 ${created.length} 个，` : ''
  const more = f > 1 ? `等 ${f} 个` : ''
  const action = f > 1 ? `创建分身，${f} 个失败：${failures.map((x) => x.name).join('、')}` : `创建分身「${name}」`
  return {
    kind: 'failed',
    reason,
    info: { title: `${done}创建「${name}」${more}失败`, action },
    toastText: `${done}「${name}」${more}失败：${reason}`,
  }
}
