import { onBeforeUnmount, ref } from 'vue'
import type { Toast, ToastType } from './types'

const TOAST_MS = 2800

/** The one toast on screen: a new one replaces the old and gets its full time. */
export function useToast() {
  const toast = ref<Toast | null>(null)
  let timer: ReturnType<typeof setTimeout> | undefined

  function showToast(text: string, type: ToastType = 'ok'): void {
    clearTimeout(timer)
    toast.value = { text, type }
    timer = setTimeout(() => {
      toast.value = null
    }, TOAST_MS)
  }

  onBeforeUnmount(() => clearTimeout(timer))

  return { toast, showToast }
}
