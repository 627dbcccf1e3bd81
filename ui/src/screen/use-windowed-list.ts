import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';

// Draws only the rows near the visible part of a long scrolling list. Rows may
// differ in height: each is estimated until it has been drawn once, then its
// measured height is kept by key. Whatever moves above the reader (a row
// measured taller than guessed, a new event at the head of the list) is
// compensated by keeping the row the reader was looking at in place.

interface Anchor {
  key: string;
  /** Distance from the row's top to the scroll position. */
  delta: number;
}

export interface WindowedListOptions<T> {
  items: readonly T[];
  getKey: (item: T) => string;
  estimateHeight: (item: T) => number;
  /** Pixels drawn beyond each edge of the visible part. */
  overscan?: number;
}

export interface WindowedList {
  containerRef: (element: HTMLElement | null) => void;
  onScroll: () => void;
  /** Index of the first drawn item. */
  start: number;
  /** Index after the last drawn item. */
  end: number;
  paddingTop: number;
  paddingBottom: number;
}

/** Attribute each drawn row carries with its item key, for measuring. */
export const WINDOW_KEY_ATTRIBUTE = 'data-window-key';

/** First index whose value is at least `value`. */
function lowerBound(values: Float64Array, value: number): number {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (values[middle]! < value) low = middle + 1;
    else high = middle;
  }
  return low;
}

function drawnRows(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(`[${WINDOW_KEY_ATTRIBUTE}]`));
}

/** A row's top in the container's scrolled content. */
function contentTop(container: HTMLElement, row: HTMLElement): number {
  return row.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
}

function findAnchor(container: HTMLElement): Anchor | null {
  const scrollTop = container.scrollTop;
  for (const row of drawnRows(container)) {
    const top = contentTop(container, row);
    if (top + row.getBoundingClientRect().height > scrollTop) {
      return { key: row.getAttribute(WINDOW_KEY_ATTRIBUTE)!, delta: scrollTop - top };
    }
  }
  return null;
}

export function useWindowedList<T>({ items, getKey, estimateHeight, overscan = 600 }: WindowedListOptions<T>): WindowedList {
  const container = useRef<HTMLElement | null>(null);
  const heights = useRef(new Map<string, number>());
  const anchor = useRef<Anchor | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportHeight, setViewportHeight] = useState(0);
  const [measured, setMeasured] = useState(0);

  const offsets = useMemo(() => {
    const result = new Float64Array(items.length + 1);
    for (let index = 0; index < items.length; index += 1) {
      const item = items[index]!;
      result[index + 1] = result[index]! + (heights.current.get(getKey(item)) ?? estimateHeight(item));
    }
    return result;
    // `measured` changes whenever a kept height does.
  }, [items, measured, getKey, estimateHeight]);

  const total = offsets[items.length]!;
  const from = Math.max(0, scrollTop - overscan);
  const to = scrollTop + viewportHeight + overscan;
  const start = Math.min(items.length, Math.max(0, lowerBound(offsets, from + 0.5) - 1));
  const end = Math.max(start, Math.min(items.length, lowerBound(offsets, to)));

  const containerRef = useCallback((element: HTMLElement | null) => {
    container.current = element;
  }, []);

  const onScroll = useCallback(() => {
    const element = container.current;
    if (element == null) return;
    anchor.current = findAnchor(element);
    setScrollTop(element.scrollTop);
  }, []);

  useLayoutEffect(() => {
    const element = container.current;
    if (element == null) return;
    const observer = new ResizeObserver(() => {
      setViewportHeight(element.clientHeight);
      // A new width re-wraps text; the next draw measures the rows again.
      setMeasured((value) => value + 1);
    });
    setViewportHeight(element.clientHeight);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const element = container.current;
    if (element == null) return;

    const kept = anchor.current;
    if (kept != null && element.scrollTop > 0) {
      const row = drawnRows(element).find((candidate) => candidate.getAttribute(WINDOW_KEY_ATTRIBUTE) === kept.key);
      if (row != null) {
        const target = contentTop(element, row) + kept.delta;
        if (Math.abs(target - element.scrollTop) > 0.5) element.scrollTop = target;
      }
    }

    let changed = false;
    for (const row of drawnRows(element)) {
      const key = row.getAttribute(WINDOW_KEY_ATTRIBUTE)!;
      const height = row.getBoundingClientRect().height;
      if (Math.abs((heights.current.get(key) ?? -1) - height) > 0.5) {
        heights.current.set(key, height);
        changed = true;
      }
    }

    anchor.current = findAnchor(element);
    if (element.scrollTop !== scrollTop) setScrollTop(element.scrollTop);
    if (changed) setMeasured((value) => value + 1);
  });

  return {
    containerRef,
    onScroll,
    start,
    end,
    paddingTop: offsets[start]!,
    paddingBottom: total - offsets[end]!,
  };
}
