// Replies of the native commands and the page's shared records.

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

export type BadgeMode = 'text' | 'none'

/** One instance as list_instances sends it. */
export interface InstanceView {
  id: string
  name: string
  bundleId: string
  appPath: string
  createdAt: string
  running: boolean
  version?: string | null
  color: string
  badgeLabel: string
  badgeMode: BadgeMode
  effectiveLabel: string
  hasAccount: boolean
  dataExists: boolean
  appMissing: boolean
  hasShortcut: boolean
}

/** One row of the create dialog. */
export interface InstanceDraft {
  id: number
  name: string
  badge: string
  color: string
  badgeMode: BadgeMode
}

export type PageName = 'clones' | 'me'

export type ToastType = 'ok' | 'err'

export interface Toast {
  text: string
  type: ToastType
}

export interface TaskProgress {
  message: string
  percent: number
}

/** What the failure dialog shows and reports. */
export interface FailureInfo {
  title: string
  action: string
  instanceId?: string
  error: string
}

/** What a caller hands over; the error text is filled in when the failure is routed. */
export type FailureRequest = Omit<FailureInfo, 'error'>

export type RiskScene = 'create' | 'startup'

/** The one pending general confirmation. */
export interface ConfirmRequest {
  icon: 'delete' | 'warn'
  title: string
  body: string
  target: { id: string; name: string; color: string; note: string } | null
  danger: boolean
  okText: string
  showData: boolean
  dataLabel: string
  dataHint: string
  onOk: (checked: boolean) => void
}
