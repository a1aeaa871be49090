// The object the host publishes as window.__TESSARO__ before the page's script runs.
// Every promise rejects with the host's failure value (normally a message text).

export interface FileFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  defaultPath?: string
  multiple?: boolean
  directory?: boolean
  filters?: FileFilter[]
}

/** An update the host's updater reported as available. */
export interface UpdateInfo {
  /** The native side's handle of this update. */
  rid: number
  version: string
  /** The running program's version. */
  currentVersion: string
  /** Release notes; may be empty. */
  body: string
  date?: string | null
  /**
   * Downloads the package, checks its signature and puts it in place of the running program;
   * resolves once installed (then call process.relaunch()). Rejects with an English text that
   * names the cause ("error sending request…", "…connect…", "…timed out…", "signature…").
   */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>
  /** Lets go of this update; never rejects for an update already let go. */
  close(): Promise<void>
}

/** Progress events of downloadAndInstall. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export interface TessaroEvent<T> {
  event: string
  id: number
  payload: T
}

export interface TessaroHost {
  /** Runs a native command; resolves with its JSON reply, rejects with its error value. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>

  event: {
    /** Resolves once the handler is registered, with the function that removes it. */
    listen<T = unknown>(name: string, handler: (event: TessaroEvent<T>) => void): Promise<() => void>
    unlisten(name: string, id: number): void
    emit(name: string, payload?: unknown): Promise<void>
  }

  app: {
    getVersion(): Promise<string>
  }

  window: {
    minimize(): Promise<void>
    toggleMaximize(): Promise<void>
    close(): Promise<void>
    startDragging(): Promise<void>
    setFocus(): Promise<void>
    isMaximized(): Promise<boolean>
  }

  dialog: {
    /** Resolves with the chosen path(s), or null when the user cancelled. */
    open(options?: OpenDialogOptions): Promise<string | string[] | null>
  }

  opener: {
    openUrl(url: string): Promise<void>
    revealItemInDir(path: string): Promise<void>
  }

  process: {
    relaunch(): Promise<void>
  }

  updater: {
    /**
     * Resolves with the available update, or null when this version is the newest. Rejects
     * with an English text on a network failure or a malformed manifest.
     */
    check(): Promise<UpdateInfo | null>
    /** Downloads and installs the update found by the last check (rejects when there is none). */
    downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>
  }
}

declare global {
  interface Window {
    __TESSARO__?: TessaroHost
  }
}
