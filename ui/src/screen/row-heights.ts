import type { ShownEvent } from '../lib/types';
import type { RowHeights } from '../lib/history-views';

// Rough pixel heights of the activity list's rows in the 21rem column; measured heights
// replace these as soon as a row is drawn.
const ROW_BASE = 65;
const DAY_HEADER = 29;
const TEXT_LINE = 20;
const NOTE_CHARS_PER_LINE = 36;
const SMALL_CHARS_PER_LINE = 44;

function estimateEventHeight(event: ShownEvent): number {
  let height = ROW_BASE;
  if (event.note) height += 4 + TEXT_LINE * Math.ceil(event.note.length / NOTE_CHARS_PER_LINE);
  if (event.lastError) height += 4 + TEXT_LINE * Math.ceil(event.lastError.length / SMALL_CHARS_PER_LINE);
  if (event.serverReviewReasonCodes.length > 0) height += 4 + TEXT_LINE * 2;
  return height;
}

export const activityRowHeights: RowHeights = { event: estimateEventHeight, day: DAY_HEADER };
