import { flushPromises } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import indexHtml from '../index.html?raw'
import { installFakeHost, removeHost } from './test/fakeHost'

function setUserAgent(agent: string): void {
  Object.defineProperty(window.navigator, 'userAgent', { value: agent, configurable: true })
}

describe('start of the page', () => {
  afterEach(() => {
    removeHost()
    vi.resetModules()
    document.documentElement.className = ''
    document.body.replaceChildren()
  })

  // The first import compiles the whole page, which takes seconds on a busy machine: the time
  // limit is only there to catch a hang.
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/126.0', 'os-windows', true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'os-mac', false],
  ])('%s: root class %s, caption area %s', { timeout: 60_000 }, async (agent, rootClass, caption) => {
    setUserAgent(agent)
    installFakeHost({ get_env_status: {}, list_colors: [] })
    document.body.innerHTML = '<div id="app"></div>'
    await import('./main')
    await flushPromises()
    expect(document.documentElement.classList.contains(rootClass)).toBe(true)
    expect(document.querySelector('.shell')).not.toBeNull()
    expect(document.querySelector('.win-caption[data-tessaro-caption]') !== null).toBe(caption)
  })
})

// The page is Chinese on purpose: the browser must not offer to translate it (its bubble would
// sit over the caption buttons).
it('the document asks browsers not to translate it', () => {
  const doc = new DOMParser().parseFromString(indexHtml, 'text/html')
  expect(doc.documentElement.getAttribute('translate')).toBe('no')
  expect(doc.querySelector('meta[name="google"]')?.getAttribute('content')).toBe('notranslate')
})
