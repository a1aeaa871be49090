// Replies of the native commands, as the page receives them.

export interface EnvStatus {
  os: string
  supported: boolean
  wechatInstalled: boolean
  wechatPath: string | null
  wechatVersion: string | null
  wechatFromAppStore: boolean
  instancesDir: string
  maxInstances: number
  maxBadgeChars: number
  unsupportedReason: string | null
}

export interface ColorOption {
  key: string
  hex: string
}

export type PageName = 'clones' | 'me'

export type ToastType = 'ok' | 'err'

export interface Toast {
  text: string
  type: ToastType
}
