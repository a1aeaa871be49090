import { STAYS_LIVE } from './modalStack'

/** Puts text on the clipboard; true when it got there. */
export async function copyText(text: string): Promise<boolean> {
  if (!text) return false
  const clipboard = navigator.clipboard
  if (clipboard && typeof clipboard.writeText === 'function') {
    try {
      await clipboard.writeText(text)
      return true
    } catch {
      // Refused or unavailable (no focus, no permission): the copy command below still works.
    }
  }
  return copyWithCommand(text)
}

function copyWithCommand(text: string): boolean {
  const focused = document.activeElement
  const area = document.createElement('textarea')
  // Usable over an open dialog, which otherwise keeps the focus to itself.
  area.setAttribute(STAYS_LIVE, '')
  area.value = text
  area.readOnly = true
  area.style.position = 'fixed'
  area.style.top = '0'
  area.style.left = '0'
  area.style.opacity = '0'
  document.body.appendChild(area)
  try {
    area.focus()
    area.select()
    area.setSelectionRange(0, text.length)
    return document.execCommand('copy')
  } catch {
    return false
  } finally {
    area.remove()
    if (focused instanceof HTMLElement) focused.focus()
  }
}
