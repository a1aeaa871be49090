import { afterEach, describe, expect, it, vi } from 'vitest'
import { modalDepth, pushModal, type ModalLayer } from './modalStack'

function press(init: KeyboardEventInit): void {
  window.dispatchEvent(new KeyboardEvent('keydown', init))
}

describe('modal stack: Escape', () => {
  const removers: (() => void)[] = []
  afterEach(() => removers.splice(0).forEach((remove) => remove()))

  it.each([
    ['a composition flag on the event', { key: 'Escape', isComposing: true }],
    ['the input-method key code', { key: 'Escape', keyCode: 229 }],
    ['another key', { key: 'Enter' }],
  ])('ignores %s', (_name, init) => {
    const handler = vi.fn()
    removers.push(pushModal(handler))
    press(init)
    expect(handler).not.toHaveBeenCalled()
  })

  it('runs only the top handler, and the one below once the top is removed', () => {
    const below = vi.fn()
    const top = vi.fn()
    removers.push(pushModal(below))
    const removeTop = pushModal(top)
    press({ key: 'Escape' })
    expect([below.mock.calls.length, top.mock.calls.length]).toEqual([0, 1])
    removeTop()
    press({ key: 'Escape' })
    expect([below.mock.calls.length, top.mock.calls.length]).toEqual([1, 1])
    removers.splice(0).forEach((remove) => remove())
    expect(modalDepth()).toBe(0)
  })

  // Masks in document order a, b, c; each case mounts them in the given order on the given layers.
  it.each([
    ['a later mask on one layer, mounted first', [['c', 'modal'], ['a', 'modal']], 'c'],
    ['a mask nested in another, mounted first', [['b', 'modal'], ['a', 'modal']], 'b'],
    ['a higher layer earlier in the document', [['a', 'service'], ['c', 'modal']], 'a'],
    ['mount order when no mask is known', [['-', 'modal'], ['-', 'modal']], 'second'],
  ] as [string, [string, ModalLayer][], string][])('Escape goes to the modal on top: %s', (_name, mounts, expected) => {
    const a = document.createElement('div')
    const b = document.createElement('div')
    const c = document.createElement('div')
    a.append(b)
    document.body.append(a, c)
    const byName: Record<string, HTMLElement | null> = { a, b, c, '-': null }
    const heard: string[] = []
    mounts.forEach(([name, layer], at) => {
      const label = name === '-' ? (at === 0 ? 'first' : 'second') : name
      removers.push(pushModal(() => heard.push(label), { layer, element: () => byName[name] }))
    })
    press({ key: 'Escape' })
    expect(heard).toEqual([expected])
    document.body.replaceChildren()
  })
})
