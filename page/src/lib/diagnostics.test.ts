import { afterEach, describe, expect, it, vi } from 'vitest'
import { copyText } from './clipboard'
import { failureHint, fallbackDiagnostic, serviceCopyText, serviceSummary } from './diagnostics'

describe('failure texts', () => {
  it('the fallback diagnostic has seven lines, the error on the fifth, no final line feed', () => {
    expect(fallbackDiagnostic({ action: '打开分身「工作号」', error: '' })).toBe(
      '【Tessaro 诊断信息】\n操作：打开分身「工作号」\n\n── 错误 ──\n\n\n（诊断信息采集失败，只能提供报错原文）',
    )
  })

  it.each([
    ['没有找到官方微信，请先安装', '先确认这台电脑已经装了官方微信。装在别的盘的话，在主界面点「手动选择 Weixin.exe」选一下，再回来试一次。'],
    ['  写入失败  ', '写入失败'],
    [' \n ', '可以先重试一次；仍然不行就把下面的信息复制发给客服，我们照着排查会快很多。'],
  ])('hint for %j', (error, hint) => {
    expect(failureHint(error)).toBe(hint)
  })

  it('the support summary leaves out what is unknown; the copy text appends the trimmed failure', () => {
    expect(serviceSummary('0.4.16', 'windows', '4.0.6.10', 3)).toEqual([
      '客户端：v0.4.16 · windows',
      '官方微信：4.0.6.10',
      '分身数量：3',
    ])
    const bare = serviceSummary('0.4.16', '', '', null)
    expect(bare).toEqual(['客户端：v0.4.16'])
    expect(serviceCopyText(bare, '')).toBe('客户端：v0.4.16')
    expect(serviceCopyText(bare, '  \n诊断\n ')).toBe('客户端：v0.4.16\n\n诊断')
  })
})

describe('copyText', () => {
  afterEach(() => {
    vi.restoreAllMocks()
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true })
  })

  it('uses the clipboard interface when it works', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    expect(await copyText('abc')).toBe(true)
    expect(writeText).toHaveBeenCalledWith('abc')
    expect(await copyText('')).toBe(false)
  })

  it('falls back to the copy command, and leaves no text area behind', async () => {
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) },
      configurable: true,
    })
    let selected = ''
    document.execCommand = vi.fn(() => {
      selected = (document.activeElement as HTMLTextAreaElement).value
      return true
    })
    expect(await copyText('诊断')).toBe(true)
    expect(selected).toBe('诊断')
    expect(document.querySelector('textarea')).toBeNull()

    document.execCommand = vi.fn(() => {
      throw new Error('no')
    })
    expect(await copyText('诊断')).toBe(false)
  })
})
