import type { ColorOption } from './types'

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/
const FALLBACK = '#3B82F6'

/** The hex to paint for a colour string: a preset's hex, a hex colour itself, else blue. */
export function colorHex(color: string, presets: readonly ColorOption[]): string {
  const preset = presets.find((p) => p.key === color)
  if (preset) return preset.hex
  return HEX_COLOR.test(color) ? color : FALLBACK
}
