import { describe, expect, it } from 'vitest'
import { applyOsClass, osClass } from './os'

describe('os class', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36 Edg/126.0', 'os-windows'],
    ['Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36', 'os-windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'os-mac'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', 'os-mac'],
    ['mozilla/5.0 (windows nt 10.0)', 'os-mac'], // the match is case-sensitive
    ['', 'os-mac'],
  ])('%s -> %s', (agent, expected) => {
    expect(osClass(agent)).toBe(expected)
  })

  it('leaves exactly one os class on the root element', () => {
    const root = document.createElement('html')
    root.className = 'keep os-mac'
    applyOsClass(root, 'Mozilla/5.0 (Windows NT 10.0)')
    expect([...root.classList].sort()).toEqual(['keep', 'os-windows'])
  })
})
