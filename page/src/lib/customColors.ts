// The user's own badge colours, shared by the create and settings dialogs.
import type { AppContext } from './appContext'
import { invoke } from './native'

type ColorsContext = Pick<AppContext, 'customColors' | 'presets'>

/** Replaces the list with the stored one; on failure the old list stays and nothing is shown. */
export async function loadCustomColors(ctx: ColorsContext): Promise<void> {
  try {
    ctx.customColors.value = await invoke<string[]>('list_custom_colors')
  } catch {
    // A missing list only hides the user's colours; the presets still work.
  }
}

/** Remembers a picked colour (upper-case hex); a preset's colour is not a custom colour. */
export async function addCustomColor(ctx: ColorsContext, hex: string): Promise<void> {
  if (ctx.presets.value.some((p) => p.hex.toUpperCase() === hex.toUpperCase())) return
  try {
    ctx.customColors.value = await invoke<string[]>('add_custom_color', { color: hex })
  } catch {
    // Kept for this session at least, so the dot the user just picked does not vanish.
    if (!ctx.customColors.value.includes(hex)) ctx.customColors.value = [...ctx.customColors.value, hex]
  }
}
