import type { ColorOption, EnvStatus, InstanceView } from '../lib/types'

/** One instance record as list_instances sends it. */
export function instance(id: string, extra: Partial<InstanceView> = {}): InstanceView {
  return {
    id,
    name: `号${id}`,
    bundleId: `win${id}`,
    appPath: 'C:\\Weixin\\Weixin.exe',
    createdAt: '2026-12-14 08:00',
    running: false,
    version: '4.0.6.10',
    color: 'blue',
    badgeLabel: '',
    badgeMode: 'text',
    effectiveLabel: '号',
    hasAccount: false,
    dataExists: false,
    appMissing: false,
    hasShortcut: false,
    ...extra,
  }
}

/** get_env_status of a machine with WeChat installed. */
export const env: EnvStatus = {
  os: 'windows',
  supported: true,
  wechatInstalled: true,
  wechatPath: 'C:\\Weixin\\Weixin.exe',
  wechatVersion: '4.0.6.10',
  wechatFromAppStore: false,
  instancesDir: 'C:\\u',
  maxInstances: 10,
  maxBadgeChars: 2,
  unsupportedReason: null,
}

export const colors: ColorOption[] = [{ key: 'blue', hex: '#3B82F6' }]
