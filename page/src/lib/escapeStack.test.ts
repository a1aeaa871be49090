import { afterEach, describe, expect, it, vi } from 'vitest'
import { escapeDepth, pushEscape } from './escapeStack'

function press(init: KeyboardEventInit): void {
  window.dispatchEvent(new KeyboardEvent('keydown', init))
}

describe('Escape stack', () => {
  const removers: (() => void)[] = []
  afterEach(() => removers.splice(0).forEach((remove) => remove()))

  it.each([
    ['a composition flag on the event', { key: 'Escape', isComposing: true }],
    ['the input-method key code', { key: 'Escape', keyCode: 229 }],
    ['another key', { key: 'Enter' }],
  ])('ignores %s', (_name, init) => {
    const handler = vi.fn()
    removers.push(pushEscape(handler))
    press(init)
    expect(handler).not.toHaveBeenCalled()
  })

  it('runs only the top handler, and the one below once the top is removed', () => {
    const below = vi.fn()
    const top = vi.fn()
    removers.push(pushEscape(below))
    const removeTop = pushEscape(top)
    press({ key: 'Escape' })
    expect([below.mock.calls.length, top.mock.calls.length]).toEqual([0, 1])
    removeTop()
    press({ key: 'Escape' })
    expect([below.mock.calls.length, top.mock.calls.length]).toEqual([1, 1])
    removers.splice(0).forEach((remove) => remove())
    expect(escapeDepth()).toBe(0)
  })
})
