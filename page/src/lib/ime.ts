// Input-method composition: while a composition runs, inputs do nothing (no checks, no
// clamping, no Enter handling); the composed text is processed when the composition ends.
import { ref } from 'vue'

/** Key code browsers report for keys that an input method consumes. */
const IME_KEY_CODE = 229

/** True for a key press that belongs to a running composition. */
export function isImeKey(e: KeyboardEvent, composing = false): boolean {
  return composing || e.isComposing || e.keyCode === IME_KEY_CODE
}

/** True for an input event sent while a composition runs. */
export function isComposingInput(e: Event): boolean {
  return (e as InputEvent).isComposing === true
}

/** A composing flag for one field (or a group of fields); onEnd gets the ending event. */
export function useComposition(onEnd?: (e: CompositionEvent) => void) {
  const composing = ref(false)
  return {
    composing,
    onCompositionStart(): void {
      composing.value = true
    },
    onCompositionEnd(e: CompositionEvent): void {
      composing.value = false
      onEnd?.(e)
    },
  }
}
