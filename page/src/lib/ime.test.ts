import { describe, expect, it, vi } from 'vitest'
import { isComposingInput, isImeKey, useComposition } from './ime'

describe('composition handling', () => {
  it.each([
    [{ key: 'Enter', isComposing: false, keyCode: 13 }, false, false],
    [{ key: 'Enter', isComposing: true, keyCode: 13 }, false, true],
    [{ key: 'Process', isComposing: false, keyCode: 229 }, false, true],
    [{ key: 'Enter', isComposing: false, keyCode: 13 }, true, true],
  ])('key %o with flag %s is a composition key: %s', (init, flag, expected) => {
    expect(isImeKey(new KeyboardEvent('keydown', init), flag)).toBe(expected)
  })

  it('tells composing input events from plain ones', () => {
    expect(isComposingInput(new InputEvent('input', { isComposing: true }))).toBe(true)
    expect(isComposingInput(new InputEvent('input', { isComposing: false }))).toBe(false)
    expect(isComposingInput(new Event('input'))).toBe(false)
  })

  it('raises the flag during a composition and hands the end event over after lowering it', () => {
    const seen: boolean[] = []
    const { composing, onCompositionStart, onCompositionEnd } = useComposition(() => seen.push(composing.value))
    onCompositionStart()
    expect(composing.value).toBe(true)
    onCompositionEnd(new CompositionEvent('compositionend', { data: '工作' }))
    expect(composing.value).toBe(false)
    expect(seen).toEqual([false])
    const noHandler = useComposition()
    expect(() => noHandler.onCompositionEnd(new CompositionEvent('compositionend'))).not.toThrow()
    vi.restoreAllMocks()
  })
})
