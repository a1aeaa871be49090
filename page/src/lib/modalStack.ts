// One page-wide stack of the open modals: every dialog and the progress mask. Only the modal the
// user sees on top hears Escape and holds the keyboard: opening it moves the focus into it, Tab
// and Shift+Tab go round inside it, the page behind it is inert, and closing it gives the focus
// back to what opened it. The window listeners exist only while the stack is not empty.
import { nextTick, onBeforeUnmount, onMounted, type Ref } from 'vue'
import { isImeKey } from './ime'

type Handler = () => void

export type ModalLayer = 'modal' | 'zoom' | 'service'

// The z-index of each stacking layer a modal can sit on (the --layer-* values of base.css).
const LAYER_Z: Record<ModalLayer, number> = { modal: 20, zoom: 28, service: 44 }

/** Elements that stay usable over every modal (the caption buttons, the toast, a copy buffer). */
export const STAYS_LIVE = 'data-stays-live'
/** The element that takes the focus back when a modal's opener has gone. */
export const FOCUS_FALLBACK = 'data-focus-fallback'
/** Inside a modal: the element that gets the focus when it opens (else the dialog itself). */
export const AUTOFOCUS = 'data-autofocus'

/** Where a modal sits: its layer, and its mask element for the document order within a layer. */
export interface ModalPlacement {
  layer: ModalLayer
  element: () => Element | null | undefined
}

interface Entry {
  run: Handler
  placement: ModalPlacement
  pushed: number
  /** Where the focus goes back to when this modal closes. */
  opener: HTMLElement | null
}

const stack: Entry[] = []
let pushes = 0
let madeInert: Element[] = []
// The opener a closing modal handed back; a modal opened right after it (focus then sits on
// nothing) takes it over, so the focus still finds its way home when that one closes.
let handedBack: HTMLElement | null = null
// The opener the focus last went back to, once every modal had closed.
let restoredTo: HTMLElement | null = null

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

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]'

function canTakeFocus(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected || el.closest('[inert]')) return false
  if ((el as HTMLButtonElement).disabled || (el as HTMLInputElement).type === 'hidden') return false
  // Layout-free engines (the unit tests) have no visibility check: everything counts as shown.
  return typeof el.checkVisibility !== 'function' || el.checkVisibility()
}

/** The elements Tab visits inside root, in document order. */
export function tabStops(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.tabIndex >= 0 && canTakeFocus(el))
}

function focusInto(entry: Entry): void {
  const root = entry.placement.element()
  if (!root) return
  const chosen = root.querySelector(`[${AUTOFOCUS}]`)
  if (canTakeFocus(chosen)) {
    chosen.focus()
    return
  }
  // The dialog itself takes the focus, so that nothing behind it keeps it.
  const dialog = root.querySelector<HTMLElement>('[role=dialog], [role=alertdialog]') ?? (root as HTMLElement)
  if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1')
  dialog.focus()
}

// Everything beside the top modal's path up to the body is inert, except what stays live.
function updateInert(): void {
  for (const el of madeInert) el.removeAttribute('inert')
  madeInert = []
  let node = topmost()?.placement.element()
  while (node && node.parentElement && node !== document.body) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute(STAYS_LIVE) || sibling.hasAttribute('inert')) continue
      sibling.setAttribute('inert', '')
      madeInert.push(sibling)
    }
    node = node.parentElement
  }
}

function keepTabInside(e: KeyboardEvent): void {
  const top = topmost()
  const root = top?.placement.element()
  if (!top || !root) return
  const stops = tabStops(root)
  const active = document.activeElement
  if (stops.length === 0) {
    e.preventDefault()
    focusInto(top)
    return
  }
  const first = stops[0]
  const last = stops[stops.length - 1]
  const at = stops.indexOf(active as HTMLElement)
  let next: HTMLElement | null = null
  if (!active || !root.contains(active)) next = e.shiftKey ? last : first
  else if (e.shiftKey && (at === 0 || at < 0)) next = last
  else if (!e.shiftKey && at === stops.length - 1) next = first
  if (next) {
    e.preventDefault()
    next.focus()
  }
}

function onKeyDown(e: KeyboardEvent): void {
  if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) {
    keepTabInside(e)
    return
  }
  // An Escape that cancels an input method's composition belongs to the input method; closing
  // the dialog there would throw away what the user typed.
  if (e.key !== 'Escape' || isImeKey(e)) return
  topmost()?.run()
}

// Focus that lands behind the top modal (a click on the caption, a script) goes back into it.
function onFocusIn(e: FocusEvent): void {
  const top = topmost()
  const root = top?.placement.element()
  const target = e.target
  if (!top || !root || !(target instanceof Element) || root.contains(target)) return
  if (target.closest(`[${STAYS_LIVE}]`)) return
  focusInto(top)
}

// After the page has redrawn: the top modal keeps the focus, or the focus goes home.
function settleFocus(opener: HTMLElement | null): void {
  const top = topmost()
  const root = top?.placement.element()
  if (top && root) {
    if (opener && root.contains(opener) && canTakeFocus(opener)) opener.focus()
    else if (!root.contains(document.activeElement)) focusInto(top)
    return
  }
  if (top) return
  if (canTakeFocus(opener)) {
    opener.focus()
    restoredTo = opener
  } else focusFallback()
}

function focusFallback(): void {
  document.querySelector<HTMLElement>(`[${FOCUS_FALLBACK}]`)?.focus()
}

/**
 * For after a change of the page under a closed modal (the list reload after a deletion): when
 * the opener the focus went back to has gone with it, the focus goes to the fallback instead of
 * to nothing.
 */
export function keepFocusHome(): void {
  const lost = restoredTo && !restoredTo.isConnected
  if (stack.length === 0 && lost && (!document.activeElement || document.activeElement === document.body)) focusFallback()
  if (lost) restoredTo = null
}

function currentFocus(): HTMLElement | null {
  const active = document.activeElement
  if (!(active instanceof HTMLElement) || active === document.body || active.hasAttribute(FOCUS_FALLBACK)) return null
  return active
}

/**
 * Adds an open modal whose mask is placement.element(); handler hears Escape while it is on top.
 * Call it once the modal is in the document. The returned function removes exactly this one.
 */
export function pushModal(
  handler: Handler,
  placement: ModalPlacement = { layer: 'modal', element: () => null },
): () => void {
  // An entry of its own gives every push its own identity, even for the same handler.
  const entry: Entry = { run: () => handler(), placement, pushed: ++pushes, opener: currentFocus() ?? handedBack }
  if (stack.length === 0) {
    window.addEventListener('keydown', onKeyDown)
    document.addEventListener('focusin', onFocusIn)
  }
  stack.push(entry)
  updateInert()
  if (topmost() === entry) focusInto(entry)
  return () => {
    const at = stack.indexOf(entry)
    if (at < 0) return
    const wasTop = topmost() === entry
    stack.splice(at, 1)
    // An opener inside the closing modal goes with it: the modals it opened hand the focus
    // back to where this one came from.
    const root = placement.element()
    for (const other of stack) if (root && other.opener && root.contains(other.opener)) other.opener = entry.opener
    if (stack.length === 0) {
      window.removeEventListener('keydown', onKeyDown)
      document.removeEventListener('focusin', onFocusIn)
    }
    updateInert()
    if (!wasTop) return
    handedBack = entry.opener
    void nextTick(() => settleFocus(entry.opener))
  }
}

/** A component's modal: on the stack from mount to unmount, its mask the given element. */
export function useModal(handler: Handler, layer: () => ModalLayer, mask: Ref<Element | null>): void {
  let remove: (() => void) | undefined
  onMounted(() => (remove = pushModal(handler, { layer: layer(), element: () => mask.value })))
  onBeforeUnmount(() => remove?.())
}

/** Number of modals now on the stack (for tests). */
export function modalDepth(): number {
  return stack.length
}
