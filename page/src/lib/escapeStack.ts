// One page-wide stack of Escape handlers: only the most recently mounted open modal hears
// the key. The window listener exists only while the stack is not empty.
import { isImeKey } from './ime'

type Handler = () => void

const stack: Handler[] = []

function onKeyDown(e: KeyboardEvent): void {
  // An Escape that cancels an input method's composition belongs to the input method; closing
  // the dialog there would throw away what the user typed.
  if (e.key !== 'Escape' || isImeKey(e)) return
  const top = stack[stack.length - 1]
  if (top) top()
}

/** Pushes a handler; the returned function removes exactly that handler. */
export function pushEscape(handler: Handler): () => void {
  // A wrapper gives every push its own identity, even for the same handler.
  const entry: Handler = () => handler()
  if (stack.length === 0) window.addEventListener('keydown', onKeyDown)
  stack.push(entry)
  return () => {
    const at = stack.lastIndexOf(entry)
    if (at < 0) return
    stack.splice(at, 1)
    if (stack.length === 0) window.removeEventListener('keydown', onKeyDown)
  }
}

/** Number of handlers now on the stack (for tests). */
export function escapeDepth(): number {
  return stack.length
}
