import { useSyncExternalStore } from 'react';

// The page's one clock: milliseconds since the epoch, first set on a zero-delay timer once
// something shows it and then once a second; 0 until that first tick. Everything that shows
// time reads this one clock, and each reader is drawn again only when what it reads changes.

let now = 0;
const listeners = new Set<() => void>();
let stopTicking: (() => void) | null = null;

function tick() {
  now = Date.now();
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (stopTicking == null) {
    const first = setTimeout(tick, 0);
    const every = setInterval(tick, 1000);
    stopTicking = () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && stopTicking != null) {
      stopTicking();
      stopTicking = null;
      // A clock shown again starts from its zero-delay tick, as at first.
      now = 0;
    }
  };
}

/** What `read` makes of the clock; the caller is drawn again only when that value changes. */
export function useClockValue<T extends string | number | boolean | null>(read: (now: number) => T): T {
  return useSyncExternalStore(subscribe, () => read(now));
}

export function useClock(): number {
  return useClockValue((value) => value);
}
