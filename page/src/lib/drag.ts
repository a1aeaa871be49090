// Window dragging from the side bar and the drag strip.
import { startDragging, toggleMaximize } from './native'

export type DragAction = 'none' | 'drag' | 'toggle-maximize'

type Press = Pick<MouseEvent, 'buttons' | 'detail' | 'target'>

// Presses on controls belong to the control, not to the window.
const INTERACTIVE = 'button, input, a'

export function dragAction(press: Press): DragAction {
  if (press.buttons !== 1) return 'none'
  const target = press.target
  if (target instanceof Element && target.closest(INTERACTIVE)) return 'none'
  return press.detail === 2 ? 'toggle-maximize' : 'drag'
}

/** mousedown handler; the host call's failure is of no interest to the user. */
export function onDragPress(press: MouseEvent): void {
  const action = dragAction(press)
  if (action === 'drag') startDragging().catch(() => {})
  else if (action === 'toggle-maximize') toggleMaximize().catch(() => {})
}
