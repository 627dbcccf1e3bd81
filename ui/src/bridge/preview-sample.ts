import type { PreviewHistoryEntry } from './preview-backend';

/** The preview address's query that starts it with the sample session. */
export const SAMPLE_QUERY = 'sample=session-since-yesterday';

/**
 * What the preview starts with for the address's query `search`: the sample session that began
 * yesterday, to show a forgotten clock-out, when the query asks for it; else nothing.
 */
export function startingHistory(search: string | undefined, now: Date): PreviewHistoryEntry[] | undefined {
  return search?.slice(1).split('&').includes(SAMPLE_QUERY) ? sessionSinceYesterday(now) : undefined;
}

/**
 * A session that began yesterday morning and was never clocked out: what a forgotten clock-out
 * looks like, in local time of the PC.
 */
export function sessionSinceYesterday(now: Date): PreviewHistoryEntry[] {
  const at = (hour: number, minute: number) =>
    new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, hour, minute);
  return [
    { kind: 'start_work', workContext: 'Stocktake, aisle 4', at: at(7, 30) },
    { kind: 'start_break', at: at(12, 0) },
    { kind: 'end_break', at: at(12, 30) },
    { kind: 'worker_note', note: 'Delivery came in late; counted it twice.', at: at(14, 5) },
  ];
}
