import { useEffect, useMemo, useRef, useState } from 'react';
import { HistoryViews, type HistoryView } from '../lib/history-views';
import type { ShownEvent } from '../lib/types';
import { activityRowHeights } from './row-heights';

// A long history's first answer is taken in by parts, oldest first, with a pause for the page
// between parts; meanwhile the screen shows the newest entries from a view of those alone.
const SHOWN_FIRST = 1000;
const PART = 5000;

/**
 * The views of the shown events, taken on from the answer before: see history-views.ts. Events
 * that are not `complete` (the newest of a start's answer, while the rest arrives) get views of
 * their own, and the kept views wait for the whole list.
 */
export function useHistoryViews(events: readonly ShownEvent[] | undefined, complete = true): HistoryView | null {
  const [views] = useState(() => new HistoryViews(activityRowHeights));
  const [, setTakenIn] = useState<readonly ShownEvent[] | null>(null);
  const takingIn = useRef(false);
  const staged =
    complete &&
    events != null &&
    !views.holds(events) &&
    events.length > SHOWN_FIRST &&
    (views.size === 0 || takingIn.current);

  useEffect(() => {
    if (!staged) return;
    takingIn.current = true;
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      const count = Math.min(events.length, views.size + PART);
      if (count < events.length) {
        // The oldest `count` events, newest first, as an answer would list them.
        views.update(events.slice(events.length - count));
        timer = setTimeout(step, 0);
        return;
      }
      views.update(events);
      takingIn.current = false;
      setTakenIn(events);
    };
    timer = setTimeout(step, 0);
    return () => clearTimeout(timer);
  }, [staged, events, views]);

  return useMemo(() => {
    if (events == null) return null;
    if (!complete) return new HistoryViews(activityRowHeights).update(events);
    if (!staged) return views.update(events);
    // Positions count from the newest, so the first part's rows read as they will; the list's
    // length is the whole answer's.
    return { ...new HistoryViews(activityRowHeights).update(events.slice(0, SHOWN_FIRST)), events };
  }, [complete, staged, events, views]);
}
