import type { FailureInfo } from './types'

/** What the failure dialog shows, copies and reports when the diagnostic cannot be collected. */
export function fallbackDiagnostic(info: Pick<FailureInfo, 'action' | 'error'>): string {
  return [
    '【Tessaro 诊断信息】',
    `操作：${info.action}`,
    '',
    '── 错误 ──',
    info.error,
    '',
    '（诊断信息采集失败，只能提供报错原文）',
  ].join('\n')
}

/** The line under the failure dialog's title. */
export function failureHint(error: string): string {
  if (error.includes('没有找到官方微信') || error.includes('请先安装')) {
    return '先确认这台电脑已经装了官方微信。装在别的盘的话，在主界面点「手动选择 Weixin.exe」选一下，再回来试一次。'
  }
  const trimmed = error.trim()
  return trimmed || '可以先重试一次；仍然不行就把下面的信息复制发给客服，我们照着排查会快很多。'
}

/** The support dialog's summary lines. */
export function serviceSummary(appVersion: string, osName: string, wechatVersion: string, instanceCount: number | null): string[] {
  const lines = [`客户端：v${appVersion}` + (osName ? ` · ${osName}` : '')]
  if (wechatVersion) lines.push(`官方微信：${wechatVersion}`)
  if (typeof instanceCount === 'number') lines.push(`分身数量：${instanceCount}`)
  return lines
}

/** What the support dialog copies: the summary, then the failure's text after a blank line. */
export function serviceCopyText(summary: string[], failureDetail: string): string {
  const detail = failureDetail.trim()
  return summary.join('\n') + (detail ? `\n\n${detail}` : '')
}
