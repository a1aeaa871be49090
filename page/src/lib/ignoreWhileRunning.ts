/**
 * Wraps an asynchronous action so that a call made while the previous one still runs is
 * ignored: a double click on a button outside the one-operation discipline acts once.
 */
export function ignoreWhileRunning<A extends unknown[]>(
  action: (...args: A) => Promise<void>,
): (...args: A) => Promise<void> {
  let running = false
  return async (...args: A) => {
    if (running) return
    running = true
    try {
      await action(...args)
    } finally {
      running = false
    }
  }
}
