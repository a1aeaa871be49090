import { describe, expect, it } from 'vitest'
import {
  batchSummary,
  checkDrafts,
  clampBadgeText,
  draftSignature,
  limitBadgeText,
  nextDefaultColor,
  nextDefaultName,
  validateName,
} from './drafts'
import type { InstanceDraft } from './types'

const existing = [
  { id: 'tq2', name: '工作号', color: 'blue' },
  { id: 'tq3', name: 'Shop-1', color: 'green' },
]
const presetKeys = ['blue', 'green', 'orange', 'red', 'cyan']

function row(name: string, extra: Partial<InstanceDraft> = {}): InstanceDraft {
  return { id: 1, name, badge: '', color: 'blue', badgeMode: 'text', ...extra }
}

describe('validateName', () => {
  it.each([
    ['', null, '请填写分身名称'],
    ['一二三四五六七八九十一二三四五六', null, null], // 16 characters
    ['一二三四五六七八九十一二三四五六七', null, '名称最多 16 个字'],
    ['a'.repeat(17), null, '名称最多 16 个字'],
    ['𠀀', null, '名称只能用中文、英文、数字、下划线和短横线'], // one character outside the BMP
    ['工作 号', null, '名称只能用中文、英文、数字、下划线和短横线'],
    ['工作号！', null, '名称只能用中文、英文、数字、下划线和短横线'],
    ['Ab_9-中', null, null],
    ['WeChat', null, '别用和官方微信一样的名字，容易搞混'],
    ['微信', null, '别用和官方微信一样的名字，容易搞混'],
    ['wechat', null, null],
    ['微信2', null, null],
    ['工作号', null, '已经有同名分身了'],
    ['工作号', 'tq2', null], // the instance itself is no duplicate
    ['工作号', 'tq3', '已经有同名分身了'],
    ['shop-1', null, null], // names compare case-sensitively
  ])('%j (self %s) -> %s', (name, selfId, expected) => {
    expect(validateName(name, selfId, existing)).toBe(expected)
  })

  it('reports the first failing check when several fail', () => {
    expect(validateName('微 信'.repeat(6), null, existing)).toBe('名称最多 16 个字')
  })
})

describe('badge texts', () => {
  it.each([
    // [typed, max, create dialog, settings dialog]
    ['a b c', 2, 'ab', 'ab'],
    ['a ', 2, 'a', 'a '], // the settings field keeps spaces within the limit
    [' 工', 2, '工', ' 工'],
    ['工作号', 2, '工作', '工作'],
    ['𠀀𠀁x', 2, '𠀀𠀁', '𠀀𠀁'],
    ['abc', 3, 'abc', 'abc'],
    ['   ', 2, '', '   '],
  ])('%j with %i characters allowed', (typed, max, create, settings) => {
    expect(clampBadgeText(typed, max)).toBe(create)
    expect(limitBadgeText(typed, max)).toBe(settings)
  })
})

describe('row defaults', () => {
  it('proposes the first free default name, trimmed names counting as taken', () => {
    expect(nextDefaultName(existing, [])).toBe('个人号')
    expect(nextDefaultName(existing, [row(' 个人号 ')])).toBe('店铺号')
    expect(nextDefaultName(existing, [row('个人号'), row('店铺号')])).toBe('')
  })

  it('proposes unused presets, then cycles by row count, then blue without presets', () => {
    expect(nextDefaultColor(existing, [], presetKeys)).toBe('orange')
    expect(nextDefaultColor(existing, [row('a', { color: 'orange' })], presetKeys)).toBe('red')
    const full = presetKeys.map((color) => row('x', { color }))
    expect(nextDefaultColor(existing, full, presetKeys)).toBe('blue') // 5 rows: 5 % 5
    expect(nextDefaultColor(existing, [...full, row('y')], presetKeys)).toBe('green')
    expect(nextDefaultColor(existing, [], [])).toBe('blue')
  })
})

describe('draft preview signature', () => {
  it.each([
    [row('工作号'), 'text|blue|工'],
    [row('  工作号'), 'text|blue|工'],
    [row('工作号', { badge: 'AB' }), 'text|blue|AB'],
    [row(''), 'text|blue|微'],
    [row('x', { badgeMode: 'none', color: '#12AB34' }), 'none|#12AB34|x'],
  ])('%j -> %s', (draft, signature) => {
    expect(draftSignature(draft)).toBe(signature)
  })

  it('does not change while typing further characters of a name', () => {
    expect(draftSignature(row('工'))).toBe(draftSignature(row('工作号')))
  })
})

describe('checkDrafts', () => {
  it.each([
    [[row(''), row('  ')], 10, '请填写分身名称'],
    [[row('a'), row('b'), row('c')], 2, '还能再建 2 个，你填了 3 个'],
    [[row('店铺号'), row('店铺号')], 10, '第 2 行「店铺号」：这一批里名字重复了'],
    [[row('微信')], 10, '别用和官方微信一样的名字，容易搞混'],
    [[row(''), row('微信')], 10, '别用和官方微信一样的名字，容易搞混'], // blank rows are not counted
    [[row('甲'), row(''), row('工作号')], 10, '第 2 行「工作号」：已经有同名分身了'],
    [[row('  甲  '), row('甲')], 10, '第 2 行「甲」：这一批里名字重复了'],
  ])('%#: %s', (rows, remaining, error) => {
    expect(checkDrafts(rows, existing, remaining)).toEqual({ ok: false, error })
  })

  it('gives the named rows trimmed, blank rows left out', () => {
    const result = checkDrafts([row(' 甲 '), row(''), row('乙', { color: 'red' })], existing, 2)
    expect(result).toEqual({ ok: true, rows: [row('甲'), row('乙', { color: 'red' })] })
  })
})

describe('batchSummary', () => {
  it.each([
    [['甲'], [], [], { kind: 'ok', text: '已创建「甲」' }],
    [['甲', '乙'], [], [], { kind: 'ok', text: '已创建 2 个分身' }],
    [
      ['甲', '乙'],
      [],
      ['「乙」：桌面上已经有一个叫「乙」的快捷方式，不是Tessaro放的。', '「甲」：x'],
      { kind: 'shortcut', text: '分身建好了，但桌面快捷方式没放成，可以到分身「设置」里重新创建。「乙」：桌面上已经有一个叫「乙」的快捷方式，不是Tessaro放的。' },
    ],
  ])('%j %j %j', (created, failures, shortcuts, expected) => {
    expect(batchSummary(created, failures, shortcuts)).toEqual(expected)
  })

  it.each([
    [
      ['甲', '丙'],
      [{ name: '乙', reason: '保存配置失败：拒绝访问' }],
      { title: '已建好 2 个，创建「乙」失败', action: '创建分身「乙」' },
      '已建好 2 个，「乙」失败：保存配置失败：拒绝访问',
    ],
    [
      [],
      [{ name: '甲', reason: '已经有同名分身了，换个名字' }],
      { title: '创建「甲」失败', action: '创建分身「甲」' },
      '「甲」失败：已经有同名分身了，换个名字',
    ],
    [
      ['乙'],
      [
        { name: '甲', reason: 'r1' },
        { name: '丙', reason: 'r2' },
        { name: '丁', reason: 'r3' },
      ],
      { title: '已建好 1 个，创建「甲」等 3 个失败', action: '创建分身，3 个失败：甲、丙、丁' },
      '已建好 1 个，「甲」等 3 个失败：r1',
    ],
  ])('failures %#: title, action and toast name the first failure', (created, failures, info, toastText) => {
    expect(batchSummary(created, failures, ['「甲」：ignored'])).toEqual({
      kind: 'failed',
      reason: failures[0].reason,
      info,
      toastText,
    })
  })
})
