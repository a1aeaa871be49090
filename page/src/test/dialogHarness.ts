// Mounts one of the dialogs the way App does: a real app context over the fake host.
import { mount, type VueWrapper } from '@vue/test-utils'
import { vi } from 'vitest'
import { defineComponent, h, provide, type Component } from 'vue'
import { APP_CONTEXT, createAppContext, type AppContext } from '../lib/appContext'
import type { EnvStatus, InstanceView } from '../lib/types'
import { installFakeHost, removeHost } from './fakeHost'

const mounted: VueWrapper[] = []

/** For afterEach: takes down what mountWithContext mounted, the host and fake timers. */
export function cleanUpDialogs(): void {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
  removeHost()
  vi.useRealTimers()
  document.body.replaceChildren()
}

export const presets = [
  { key: 'blue', hex: '#3B82F6' },
  { key: 'green', hex: '#22C55E' },
  { key: 'orange', hex: '#F59E0B' },
  { key: 'red', hex: '#EF4444' },
  { key: 'cyan', hex: '#0EA5E9' },
]

export const env: EnvStatus = {
  os: 'windows',
  supported: true,
  wechatInstalled: true,
  wechatPath: 'C:\\Program Files\\Tencent\\Weixin\\Weixin.exe',
  wechatVersion: '4.0.6',
  wechatFromAppStore: false,
  instancesDir: 'C:\\Users\\u\\.tessaro\\profiles',
  maxInstances: 10,
  maxBadgeChars: 2,
  unsupportedReason: null,
}

export function instance(id: string, name: string, extra: Partial<InstanceView> = {}): InstanceView {
  return {
    id,
    name,
    bundleId: id.replace('tq', 'win'),
    appPath: '',
    createdAt: '2026-12-14 08:00',
    running: false,
    version: '4.0.6',
    color: 'blue',
    badgeLabel: '',
    badgeMode: 'text',
    effectiveLabel: name.slice(0, 1),
    hasAccount: false,
    dataExists: false,
    appMissing: false,
    hasShortcut: false,
    ...extra,
  }
}

type Reply = unknown | ((args: Record<string, unknown>) => unknown)

/**
 * A host whose commands answer from a table; a function entry is called with the arguments and
 * may return a promise (to hold an answer back) or throw (a failure value).
 */
export function installHost(replies: Record<string, Reply>) {
  const host = installFakeHost()
  host.invoke.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (!(cmd in replies)) throw `unknown command ${cmd}`
    const reply = replies[cmd]
    return typeof reply === 'function' ? await (reply as (a: Record<string, unknown>) => unknown)(args) : reply
  })
  return host
}

/** Calls of one command, by their arguments. */
export function callsOf(host: ReturnType<typeof installFakeHost>, cmd: string): Record<string, unknown>[] {
  return host.invoke.mock.calls.filter((c) => c[0] === cmd).map((c) => (c as unknown[])[1] as Record<string, unknown>)
}

export function mountWithContext<T>(
  dialog: Component,
  use: (ctx: AppContext) => T,
  setUp: (ctx: AppContext) => void = () => {},
) {
  const ctx = createAppContext()
  ctx.environment.value = env
  ctx.presets.value = presets
  ctx.loading.value = false
  // A page whose start-up went through: the risk notice was acknowledged then.
  ctx.acknowledged.value = true
  setUp(ctx)
  let api!: T
  const Root = defineComponent({
    setup() {
      provide(APP_CONTEXT, ctx)
      api = use(ctx)
      return () => h(dialog)
    },
  })
  const wrapper = mount(Root, { attachTo: document.body })
  mounted.push(wrapper)
  return { ctx, api, wrapper }
}

/** A promise with its resolve and reject at hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
