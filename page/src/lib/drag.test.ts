import { afterEach, describe, expect, it } from 'vitest'
import { installFakeHost, removeHost } from '../test/fakeHost'
import { dragAction, onDragPress } from './drag'

function fixture(): HTMLElement {
  const strip = document.createElement('div')
  strip.innerHTML = `
    <span class="plain">text</span>
    <button><svg><path class="icon"></path></svg><span class="label">ok</span></button>
    <input class="field" />
    <a class="link" href="#">link</a>`
  document.body.replaceChildren(strip)
  return strip
}

describe('drag rule', () => {
  afterEach(removeHost)

  it.each([
    // [where, buttons, detail, action]
    ['strip', 1, 1, 'drag'],
    ['.plain', 1, 1, 'drag'],
    ['strip', 1, 2, 'toggle-maximize'],
    ['strip', 1, 3, 'drag'],
    ['strip', 2, 1, 'none'], // right button
    ['strip', 4, 1, 'none'], // middle button
    ['strip', 3, 1, 'none'], // primary with another button held
    ['strip', 0, 1, 'none'],
    ['button', 1, 1, 'none'],
    ['.label', 1, 2, 'none'],
    ['.icon', 1, 1, 'none'],
    ['.field', 1, 1, 'none'],
    ['.link', 1, 1, 'none'],
  ])('press on %s, buttons %i, detail %i -> %s', (where, buttons, detail, expected) => {
    const strip = fixture()
    const target = where === 'strip' ? strip : strip.querySelector(where)!
    expect(dragAction({ target, buttons, detail })).toBe(expected)
  })

  it('drags or toggles maximise through the host', () => {
    const host = installFakeHost()
    const strip = fixture()
    strip.addEventListener('mousedown', onDragPress)
    strip.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, buttons: 1, detail: 1 }))
    expect(host.window.startDragging).toHaveBeenCalledTimes(1)
    strip.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, buttons: 1, detail: 2 }))
    expect(host.window.toggleMaximize).toHaveBeenCalledTimes(1)
    strip.querySelector('button')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, buttons: 1, detail: 1 }))
    expect(host.window.startDragging).toHaveBeenCalledTimes(1)
  })
})
