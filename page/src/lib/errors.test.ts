import { describe, expect, it } from 'vitest'
import { errorText, isShortError } from './errors'

describe('errorText', () => {
  it.each([
    ['读取配置失败：拒绝访问', '读取配置失败：拒绝访问'],
    ['', ''],
    [new Error('boom'), 'boom'],
    [{ message: 42 }, '42'],
    [null, '出了点问题，请再试一次'],
    [undefined, '出了点问题，请再试一次'],
    [{ code: 1 }, '出了点问题，请再试一次'],
    [17, '出了点问题，请再试一次'],
  ])('%o gives %s', (value, text) => {
    expect(errorText(value)).toBe(text)
  })
})

describe('isShortError', () => {
  it.each([
    ['请填写分身名称', true],
    ['已经有同名分身了，换个名字', true],
    ['请不要用和官方微信相同的名字，以免搞混', true],
    ['桌面上已经有「工作号」，它不是Tessaro放的', true],
    ['微信正在自动升级，等它升级完再打开', true],
    ['颜色不认识：purple', true],
    ['打开任务中断：boom', false],
    ['写入配置失败：拒绝访问 (os error 5)', false],
    ['', false],
  ])('%s → %s', (text, short) => {
    expect(isShortError(text)).toBe(short)
  })
})
