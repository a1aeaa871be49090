// A dialog's state is made once in App and handed to its component through provide/inject.
import { inject, provide, type InjectionKey } from 'vue'

export function dialogState<T>(name: string) {
  const key: InjectionKey<T> = Symbol(name)
  return {
    provide(value: T): void {
      provide(key, value)
    },
    use(): T {
      const value = inject(key)
      if (!value) throw new Error(`${name} is used outside App`)
      return value
    },
  }
}
