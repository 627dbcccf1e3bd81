import { memo, useCallback } from 'react';
import type { LucideIcon } from 'lucide-react';
import { Briefcase, Coffee, MessageSquareText } from 'lucide-react';
import { Badge } from '../components/ui/badge';
import { dayLabel, type ActivityItem } from '../lib/activity-days';
import { cx } from '../lib/cx';
import { formatHoursMinutes, type Timeline } from '../lib/day-totals';
import type { HistoryView } from '../lib/history-views';
import { localDayStart, nextLocalDayStart } from '../lib/local-days';
import { eventKindLabels, lifecycleBadges } from '../lib/labels';
import { formatClockTime } from '../lib/time';
import type { DesktopEventKind, ShownEvent } from '../lib/types';
import { showText, useClockDrawn, useClockValue } from './use-clock';
import { useWindowedList, WINDOW_KEY_ATTRIBUTE } from './use-windowed-list';

const kindIcons: Record<DesktopEventKind, LucideIcon> = {
  start_work: Briefcase,
  stop_work: Briefcase,
  switch_context: Briefcase,
  start_break: Coffee,
  end_break: Coffee,
  worker_note: MessageSquareText,
};

export function reviewLine(codes: readonly string[]): string | null {
  if (codes.length === 0) return null;
  return `Server review: ${codes.join(', ')}. This does not change submitted or approved time.`;
}

export function eventMetaLine(event: Pick<ShownEvent, 'occurredAt' | 'workContext'>): string {
  const time = formatClockTime(event.occurredAt);
  return event.workContext ? `${time} · ${event.workContext}` : time;
}

/** The header before a local day's entries: its name and the time worked on it. */
const DayHeader = memo(function DayHeader({
  item,
  first,
  closedWorked,
  open,
}: {
  item: Extract<ActivityItem, { type: 'day' }>;
  first: boolean;
  closedWorked: number;
  open: Timeline['open'];
}) {
  const label = useClockValue((now) => dayLabel(item.dayStart, localDayStart(now || Date.now())), 'minute');
  // The clock is read to the minute; only a day the running stretch reaches changes with it. The
  // clock draws that figure itself, two frames after the timer and one after the day's totals,
  // in a row of its own size (see activity-card.css), so that a change repaints the row.
  const readWorked = useCallback(
    (now: number) => {
      let total = closedWorked;
      if (open?.kind === 'work') {
        const end = Math.min(now, nextLocalDayStart(item.dayStart));
        const start = Math.max(open.start, item.dayStart);
        if (end > start) total += end - start;
      }
      return `${formatHoursMinutes(total)} worked`;
    },
    [closedWorked, open, item.dayStart],
  );
  const pace = open?.kind === 'work' ? 'second' : 'minute';
  const worked = useClockDrawn<HTMLSpanElement, string>(readWorked, showText, pace, 2);
  return (
    <li className={cx('activity__day', first && 'is-first')} {...{ [WINDOW_KEY_ATTRIBUTE]: item.key }}>
      <span className="activity__day-name">{label}</span>
      <span ref={worked} className="activity__day-worked" />
    </li>
  );
});

const EventRow = memo(function EventRow({
  event,
  index,
  count,
  first,
}: {
  event: ShownEvent;
  index: number;
  count: number;
  first: boolean;
}) {
  const Icon = kindIcons[event.kind];
  const badge = lifecycleBadges[event.lifecycle];
  const review = reviewLine(event.serverReviewReasonCodes);
  return (
    <li
      className={cx('activity__row', first && 'is-first')}
      {...{ [WINDOW_KEY_ATTRIBUTE]: event.eventId }}
      aria-setsize={count}
      aria-posinset={index + 1}
    >
      <span className="activity__disc" aria-hidden>
        <Icon />
      </span>
      <div className="activity__body">
        <div className="activity__row-title">
          <span className="activity__kind">{eventKindLabels[event.kind]}</span>
          {badge && <Badge tone={badge.tone}>{badge.text}</Badge>}
        </div>
        <p className="activity__meta">{eventMetaLine(event)}</p>
        {event.note && <p className="activity__note">{event.note}</p>}
        {event.lastError && <p className="activity__error">{event.lastError}</p>}
        {review && <p className="activity__review">{review}</p>}
      </div>
    </li>
  );
});

export function EventList({ history }: { history: HistoryView }) {
  const { rows, events, open } = history;
  const list = useWindowedList({ rows });
  const drawn: ActivityItem[] = [];
  for (let index = list.start; index < list.end; index += 1) drawn.push(rows.item(index));
  return (
    <div
      ref={list.containerRef}
      className="activity__scroller"
      onScroll={list.onScroll}
      tabIndex={0}
      role="region"
      aria-labelledby="activity-heading"
      data-testid="event-list"
    >
      <ol className="activity__list" style={{ paddingTop: list.paddingTop, paddingBottom: list.paddingBottom }}>
        {drawn.map((item, offset) =>
          item.type === 'day' ? (
            <DayHeader
              key={item.key}
              item={item}
              first={list.start + offset === 0}
              closedWorked={history.workedOn(item.dayKey)}
              open={open}
            />
          ) : (
            <EventRow
              key={item.key}
              event={item.event}
              index={item.position - 1}
              count={events.length}
              first={list.start + offset === 0}
            />
          ),
        )}
      </ol>
    </div>
  );
}
