/** The text a failure value shows to the user. */
export function errorText(value: unknown): string {
  if (typeof value === 'string') return value
  if (value !== null && typeof value === 'object' && 'message' in value) {
    return String((value as { message: unknown }).message)
  }
  return '出了点问题，请再试一次'
}

// Messages the user can act on without diagnostics: they go to a toast, not the failure dialog.
const SHORT_ERROR_FRAGMENTS = [
  '请填写',
  '名称最多',
  '名称只能用',
  '已经有同名',
  '不要用和官方',
  '颜色不认识',
  '请先安装',
  '没有找到可用的官方微信',
  '无法重建',
  '正在运行没法签名',
  '还没退出',
  '再改名',
  '不是Tessaro放的',
  '同名的程序',
  '正在自动升级',
]

export function isShortError(text: string): boolean {
  return SHORT_ERROR_FRAGMENTS.some((fragment) => text.includes(fragment))
}
