import { useMemo, useState } from 'react';
import { HistoryViews, type HistoryView } from '../lib/history-views';
import type { QueuedEventView } from '../lib/types';
import { activityRowHeights } from './row-heights';

/** The views of the shown events, taken on from the answer before: see history-views.ts. */
export function useHistoryViews(events: readonly QueuedEventView[] | undefined): HistoryView | null {
  const [views] = useState(() => new HistoryViews(activityRowHeights));
  // Taking in the same list again returns the same view, so a second render changes nothing.
  return useMemo(() => (events == null ? null : views.update(events)), [views, events]);
}
