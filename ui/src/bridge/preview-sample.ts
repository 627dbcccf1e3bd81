import type { PreviewHistoryEntry } from './preview-backend';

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
