/** The text a failure value shows to the user. */
export function errorText(value: unknown): string {
  if (typeof value === 'string') return value
  if (value !== null && typeof value === 'object' && 'message' in value) {
    return String((value as { message: unknown }).message)
  }
  return '出了点问题，请再试一次'
}
