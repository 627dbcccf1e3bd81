import { useLayoutEffect, useRef, useSyncExternalStore, type RefObject } from 'react';

// The page's one clock: milliseconds since the epoch, first set on a zero-delay timer once
// something shows it; 0 until that first tick. Everything that shows time reads this one clock,
// and each reader is drawn again only when what it reads changes.
//
// It ticks every second only while a reader needs seconds (a running session). Otherwise what
// the screen shows changes at whole minutes alone (day names and totals change at midnight), so
// it wakes the page at each whole minute: an idle window then costs about what a static page
// does. Coming back to the window ticks at once, as a sleeping PC's timers run late.

/** How often a reader's value can change: every second, or only at whole minutes. */
export type ClockPace = 'second' | 'minute';

const SECOND = 1000;
const MINUTE = 60 * SECOND;

let now = 0;
const readers: Record<ClockPace, Set<() => void>> = { second: new Set(), minute: new Set() };
let pending: ReturnType<typeof setTimeout> | null = null;

const readerCount = () => readers.second.size + readers.minute.size;

function tick() {
  now = Date.now();
  schedule();
  for (const pace of ['second', 'minute'] as const) {
    for (const listener of readers[pace]) listener();
  }
}

function schedule(delay?: number) {
  if (pending != null) clearTimeout(pending);
  pending = setTimeout(tick, delay ?? (readers.second.size > 0 ? SECOND : MINUTE - (Date.now() % MINUTE)));
}

// Where there is a window (not in the logic tests), coming back to it ticks at once.
const windowFocus = {
  watch: () => globalThis.window?.addEventListener('focus', tick),
  unwatch: () => globalThis.window?.removeEventListener('focus', tick),
};

function stop() {
  if (pending != null) clearTimeout(pending);
  pending = null;
  windowFocus.unwatch();
  // A clock shown again starts from its zero-delay tick, as at first.
  now = 0;
}

/** Calls `listener` on each tick of the clock from now on; returns the call that stops it. */
export function watchClock(pace: ClockPace, listener: () => void): () => void {
  const first = readerCount() === 0;
  readers[pace].add(listener);
  if (first) windowFocus.watch();
  // The first reader at all, or the first of seconds while the clock may be most of a minute old.
  if (first || (pace === 'second' && readers.second.size === 1)) schedule(0);
  return () => {
    readers[pace].delete(listener);
    if (readerCount() === 0) stop();
  };
}

/** The clock's time: 0 until its first tick. */
export const clockNow = () => now;

const subscribe: Record<ClockPace, (listener: () => void) => () => void> = {
  second: (listener) => watchClock('second', listener),
  minute: (listener) => watchClock('minute', listener),
};

/**
 * What `read` makes of the clock; the caller is drawn again only when that value changes.
 * `pace` says how often that value can change, which sets how often the clock ticks.
 */
export function useClockValue<T extends string | number | boolean | null>(
  read: (now: number) => T,
  pace: ClockPace = 'second',
): T {
  return useSyncExternalStore(subscribe[pace], () => read(now));
}

// A change is painted within a frame of the display (a 60th of a second): changes this far
// apart are painted each on its own.
const FRAME_APART = 50;

/** Writes a text as an element's whole content. */
export function showText(element: Element, text: string) {
  element.textContent = text;
}

/**
 * Writes what `read` makes of the clock with `write`: at once, and then on each tick where the
 * value changes, in the `frames`th frame after the tick's own. The window paints one rectangle
 * around all that a frame changed, and lays the whole screen out again when a frame changes two
 * contained boxes; a figure away from the timer drawn with it would repaint the screen, drawn in
 * a frame of its own it repaints its box. Returns the call that stops it.
 */
export function drawOnClock<T>(
  read: (now: number) => T,
  write: (value: T) => void,
  pace: ClockPace,
  frames = 0,
): () => void {
  let shown: { value: T; at: number } | null = null;
  // A value still to be drawn; one drawn at once or a stop takes its place.
  let pending: ReturnType<typeof setTimeout> | undefined;
  const draw = () => {
    const value = read(now);
    if (shown != null && Object.is(shown.value, value)) return;
    // The first value, and the first of a running clock, are drawn at once.
    const later = frames && shown?.at;
    shown = { value, at: now };
    clearTimeout(pending);
    if (later) pending = setTimeout(() => write(value), frames * FRAME_APART);
    else write(value);
  };
  draw();
  const unwatch = watchClock(pace, draw);
  return () => {
    clearTimeout(pending);
    unwatch();
  };
}

/**
 * For what changes every second or away from the timer: the element that the returned ref is
 * given is drawn straight from the clock (`write`, before the first paint and then on each
 * change, `frames` frames after the tick's: see drawOnClock), so a tick renders nothing through
 * React. A render of its own each second would also post React's scheduler message, which in
 * WebKit crosses to the network process and back. `read` and `write` keep their identity across
 * renders (useCallback or module scope) unless what they draw changes.
 */
export function useClockDrawn<E extends Element, T>(
  read: (now: number) => T,
  write: (element: E, value: T) => void,
  pace: ClockPace = 'second',
  frames = 0,
): RefObject<E | null> {
  const ref = useRef<E>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (element == null) return;
    return drawOnClock(read, (value) => write(element, value), pace, frames);
  }, [read, write, pace, frames]);
  return ref;
}
