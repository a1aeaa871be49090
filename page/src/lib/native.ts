// The page's only door to the host: thin, typed calls over window.__TESSARO__.
import type { DownloadEvent, OpenDialogOptions, TessaroHost } from './tessaro'

export type { DownloadEvent, OpenDialogOptions, UpdateInfo } from './tessaro'

export type Unlisten = () => void

/** An available update with the operations the page runs on it. */
export interface PendingUpdate {
  version: string
  /** Release notes; may be empty. */
  body: string
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>
  /** Lets go of the update on the native side. */
  release(): Promise<void>
}

// Read on every call: the host object may be published or replaced after this module loads.
function host(): TessaroHost {
  const h = window.__TESSARO__
  if (!h) throw new Error('Tessaro 外壳接口不可用')
  return h
}

// Turns a missing host into a rejected promise, like any other failed call.
async function call<T>(run: (h: TessaroHost) => Promise<T>): Promise<T> {
  return run(host())
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return call((h) => h.invoke<T>(cmd, args ?? {}))
}

export function appVersion(): Promise<string> {
  return call((h) => h.app.getVersion())
}

/** Resolves once the handler is registered; the returned function removes it again. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const h = host()
  const off = await h.event.listen<T>(event, (e) => handler(e.payload))
  let active = true
  return () => {
    if (!active) return
    active = false
    off()
  }
}

export const startDragging = () => call((h) => h.window.startDragging())
export const toggleMaximize = () => call((h) => h.window.toggleMaximize())
export const minimize = () => call((h) => h.window.minimize())
export const close = () => call((h) => h.window.close())

export const openUrl = (url: string) => call((h) => h.opener.openUrl(url))

export const openFileDialog = (options: OpenDialogOptions = {}) => call((h) => h.dialog.open(options))

// The bridge's text for a call whose connection broke off: what a restart does to its own call.
const CONNECTION_LOST = '与Tessaro的连接出错：'

/** Restarts the program; resolves when the old process has gone away with the call. */
export const relaunch = () =>
  call((h) => h.process.relaunch()).catch((failure: unknown) => {
    if (typeof failure === 'string' && failure.startsWith(CONNECTION_LOST)) return
    throw failure
  })

export async function updaterCheck(): Promise<PendingUpdate | null> {
  const info = await host().updater.check()
  if (!info) return null
  return {
    version: info.version,
    body: info.body ?? '',
    downloadAndInstall: (onEvent) => info.downloadAndInstall(onEvent),
    release: () => info.close(),
  }
}
