import { localDayKey, localDayStart } from './local-days';
import type { ShownEvent } from './types';

/** An event's time as the screen reads it; `day` is null when the time does not read. */
export interface EventTime {
  at: number;
  day: { key: string; start: number } | null;
}

// Read once per event object: an answer keeps the objects of unchanged events (kept-events.ts),
// so a press reads only the new event's time. Kept with the text it was read from, in case an
// object is ever changed in place.
const read = new WeakMap<object, EventTime & { occurredAt: string }>();

export function eventTime(event: Pick<ShownEvent, 'occurredAt'>): EventTime {
  const known = read.get(event);
  if (known !== undefined && known.occurredAt === event.occurredAt) return known;
  const at = Date.parse(event.occurredAt);
  const day = Number.isFinite(at) ? { key: localDayKey(at), start: localDayStart(at) } : null;
  const time = { occurredAt: event.occurredAt, at, day };
  read.set(event, time);
  return time;
}
