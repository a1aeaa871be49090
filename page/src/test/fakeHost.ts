import { vi } from 'vitest'
import type { DownloadEvent, TessaroHost } from '../lib/tessaro'

/** A stand-in for the host object, with every member a spy that resolves. */
export function installFakeHost(commands: Record<string, unknown> = {}) {
  const host = {
    invoke: vi.fn(async (cmd: string, _args?: Record<string, unknown>): Promise<unknown> => {
      if (!(cmd in commands)) throw `unknown command ${cmd}`
      const reply = commands[cmd]
      if (reply instanceof Error) throw reply.message
      // A fresh copy per call, as a reply that came over the bridge would be.
      return structuredClone(reply)
    }),
    event: {
      off: vi.fn(),
      listen: vi.fn(async (_name: string, _handler: (e: { event: string; id: number; payload: unknown }) => void) =>
        host.event.off,
      ),
      unlisten: vi.fn(),
      emit: vi.fn(async () => {}),
    },
    app: { getVersion: vi.fn(async () => '0.4.16') },
    window: {
      minimize: vi.fn(async () => {}),
      toggleMaximize: vi.fn(async () => {}),
      close: vi.fn(async () => {}),
      startDragging: vi.fn(async () => {}),
      setFocus: vi.fn(async () => {}),
      isMaximized: vi.fn(async () => false),
    },
    dialog: { open: vi.fn(async (_options?: unknown): Promise<string | string[] | null> => 'C:\\Weixin\\Weixin.exe') },
    opener: { openUrl: vi.fn(async () => {}), revealItemInDir: vi.fn(async () => {}) },
    process: { relaunch: vi.fn(async () => {}) },
    updater: {
      check: vi.fn(async (): Promise<unknown> => null),
      downloadAndInstall: vi.fn(async (_onEvent?: (event: DownloadEvent) => void) => {}),
      /** close() of the updates offered by offerUpdate. */
      close: vi.fn(async (_rid: number) => {}),
    },
    /** Makes every later check find this update; its operations are the spies above. */
    offerUpdate(version: string, body = '') {
      let rid = 0
      host.updater.check.mockImplementation(async () => {
        rid += 1
        const own = rid
        return {
          rid: own,
          version,
          currentVersion: '0.4.16',
          body,
          downloadAndInstall: (onEvent?: (event: DownloadEvent) => void) => host.updater.downloadAndInstall(onEvent),
          close: () => host.updater.close(own),
        }
      })
    },
  }
  window.__TESSARO__ = host as unknown as TessaroHost
  return host
}

export function removeHost(): void {
  delete window.__TESSARO__
}
