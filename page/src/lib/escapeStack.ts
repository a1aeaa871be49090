// One page-wide stack of Escape handlers: only the modal the user sees on top hears the key.
// The window listener exists only while the stack is not empty.
import { isImeKey } from './ime'

type Handler = () => void

export type ModalLayer = 'modal' | 'zoom' | 'service'

// The z-index of each stacking layer a modal can sit on (the --layer-* values of base.css).
const LAYER_Z: Record<ModalLayer, number> = { modal: 20, zoom: 28, service: 44 }

/** Where a modal sits: its layer, and its mask element for the document order within a layer. */
export interface ModalPlacement {
  layer: ModalLayer
  element: () => Element | null | undefined
}

interface Entry {
  run: Handler
  placement: ModalPlacement
  pushed: number
}

const stack: Entry[] = []
let pushes = 0

/**
 * True when a is drawn over b: a higher layer wins; on one layer the later element in the
 * document covers the earlier one (also a dialog nested in another's mask). Without elements,
 * the later push counts as the later one.
 */
function covers(a: Entry, b: Entry): boolean {
  const za = LAYER_Z[a.placement.layer]
  const zb = LAYER_Z[b.placement.layer]
  if (za !== zb) return za > zb
  const ea = a.placement.element()
  const eb = b.placement.element()
  if (ea && eb && ea !== eb) return (eb.compareDocumentPosition(ea) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0
  return a.pushed > b.pushed
}

function topmost(): Entry | undefined {
  let top: Entry | undefined
  for (const entry of stack) if (!top || covers(entry, top)) top = entry
  return top
}

function onKeyDown(e: KeyboardEvent): void {
  // An Escape that cancels an input method's composition belongs to the input method; closing
  // the dialog there would throw away what the user typed.
  if (e.key !== 'Escape' || isImeKey(e)) return
  topmost()?.run()
}

/** Adds a handler; the returned function removes exactly that handler. */
export function pushEscape(
  handler: Handler,
  placement: ModalPlacement = { layer: 'modal', element: () => null },
): () => void {
  // An entry of its own gives every push its own identity, even for the same handler.
  const entry: Entry = { run: () => handler(), placement, pushed: ++pushes }
  if (stack.length === 0) window.addEventListener('keydown', onKeyDown)
  stack.push(entry)
  return () => {
    const at = stack.indexOf(entry)
    if (at < 0) return
    stack.splice(at, 1)
    if (stack.length === 0) window.removeEventListener('keydown', onKeyDown)
  }
}

/** Number of handlers now on the stack (for tests). */
export function escapeDepth(): number {
  return stack.length
}
