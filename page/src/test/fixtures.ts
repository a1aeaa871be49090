import type { InstanceView } from '../lib/types'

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
