import { nextLocalDayStart } from './local-days';
import { eventTime } from './event-times';
import type { ShownEvent } from './types';

/** A row of the activity list: a local day's header, or one event. */
export type ActivityItem =
  | { type: 'day'; key: string; dayKey: string; dayStart: number }
  | { type: 'event'; key: string; event: ShownEvent; position: number };

/**
 * The events, newest first as given, with a day header before each local day's first entry. An
 * event whose time does not read stays with the entries around it. When the PC's clock went back
 * and forth, a day can come round again; it then gets a header again.
 */
export function activityItems(events: readonly ShownEvent[]): ActivityItem[] {
  const items: ActivityItem[] = [];
  let currentDay: string | null = null;
  events.forEach((event, index) => {
    const { day } = eventTime(event);
    if (day != null && day.key !== currentDay) {
      items.push({ type: 'day', key: `day:${day.key}:${event.eventId}`, dayKey: day.key, dayStart: day.start });
      currentDay = day.key;
    }
    items.push({ type: 'event', key: event.eventId, event, position: index + 1 });
  });
  return items;
}

/** "Today", "Yesterday", or the weekday and date in the PC's locale ("Mon 14 Dec"). */
export function dayLabel(dayStart: number, todayStart: number): string {
  if (dayStart === todayStart) return 'Today';
  if (nextLocalDayStart(dayStart) === todayStart) return 'Yesterday';
  return new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short' }).format(dayStart);
}
