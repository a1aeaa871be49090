export type OsClass = 'os-windows' | 'os-mac'

export function isWindowsAgent(userAgent: string): boolean {
  return userAgent.includes('Windows')
}

/** The root element's class: styles and screens branch on it. */
export function osClass(userAgent: string): OsClass {
  return isWindowsAgent(userAgent) ? 'os-windows' : 'os-mac'
}

export function applyOsClass(root: HTMLElement, userAgent: string): void {
  root.classList.remove('os-windows', 'os-mac')
  root.classList.add(osClass(userAgent))
}
