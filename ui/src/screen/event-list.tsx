import { memo } from 'react';
import type { LucideIcon } from 'lucide-react';
import { Briefcase, Coffee, MessageSquareText } from 'lucide-react';
import { Badge } from '../components/ui/badge';
import { cx } from '../lib/cx';
import { eventKindLabels, lifecycleBadges } from '../lib/labels';
import { formatClockTime } from '../lib/time';
import type { DesktopEventKind, QueuedEventView } from '../lib/types';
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

export function eventMetaLine(event: Pick<QueuedEventView, 'occurredAt' | 'workContext'>): string {
  const time = formatClockTime(event.occurredAt);
  return event.workContext ? `${time} · ${event.workContext}` : time;
}

const eventKey = (event: QueuedEventView) => event.eventId;

// Rough pixel heights of a row's parts in the 21rem column; measured heights
// replace these as soon as a row is drawn.
const ROW_BASE = 65;
const TEXT_LINE = 20;
const NOTE_CHARS_PER_LINE = 36;
const SMALL_CHARS_PER_LINE = 44;

function estimateRowHeight(event: QueuedEventView): number {
  let height = ROW_BASE;
  if (event.note) height += 4 + TEXT_LINE * Math.ceil(event.note.length / NOTE_CHARS_PER_LINE);
  if (event.lastError) height += 4 + TEXT_LINE * Math.ceil(event.lastError.length / SMALL_CHARS_PER_LINE);
  if (event.serverReviewReasonCodes.length > 0) height += 4 + TEXT_LINE * 2;
  return height;
}

const EventRow = memo(function EventRow({ event, index, count }: { event: QueuedEventView; index: number; count: number }) {
  const Icon = kindIcons[event.kind];
  const badge = lifecycleBadges[event.lifecycle];
  const review = reviewLine(event.serverReviewReasonCodes);
  return (
    <li
      className={cx('activity__row', index === 0 && 'is-first')}
      {...{ [WINDOW_KEY_ATTRIBUTE]: event.eventId }}
      aria-setsize={count}
      aria-posinset={index + 1}
    >
      <span className="activity__disc" aria-hidden="true">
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

export function EventList({ events }: { events: readonly QueuedEventView[] }) {
  const list = useWindowedList({ items: events, getKey: eventKey, estimateHeight: estimateRowHeight });
  const drawn = events.slice(list.start, list.end);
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
        {drawn.map((event, offset) => (
          <EventRow key={event.eventId} event={event} index={list.start + offset} count={events.length} />
        ))}
      </ol>
    </div>
  );
}
