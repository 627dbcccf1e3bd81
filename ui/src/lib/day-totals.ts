import { eventTime } from './event-times';
import { localDayKey, localDayStart, localWeekStart, nextLocalDayStart } from './local-days';
import type { ShownEvent } from './types';

// Worked and break time from the worker's own events, by the runtime's rules: working runs from
// start_work, switch_context or end_break to the next event that leaves working; a break from
// start_break to end_break or stop_work. Days are the PC's local calendar days, split at local
// midnight, so a day across a daylight-saving change has 23 or 25 hours.

export type StretchKind = 'work' | 'break';

/** One stretch in milliseconds since the epoch; `end` is after `start`. */
export interface Stretch {
  kind: StretchKind;
  start: number;
  end: number;
}

/** The stretches the events close, and the one still running (it ends at the clock). */
export interface Timeline {
  closed: Stretch[];
  open: { kind: StretchKind; start: number } | null;
}

type TimedEvent = Pick<ShownEvent, 'kind' | 'occurredAt'>;

const MINUTE = 60_000;

/**
 * Replays the events, given newest first as the snapshot lists them. A stretch whose end is not
 * after its start (the PC's clock was set back) counts as nothing, as does one whose times do not
 * read.
 */
export function buildTimeline(eventsNewestFirst: readonly TimedEvent[]): Timeline {
  const closed: Stretch[] = [];
  let open: Timeline['open'] = null;
  const close = (at: number) => {
    if (open != null && at > open.start) closed.push({ kind: open.kind, start: open.start, end: at });
    open = null;
  };
  for (let index = eventsNewestFirst.length - 1; index >= 0; index -= 1) {
    const event = eventsNewestFirst[index]!;
    const { at } = eventTime(event);
    switch (event.kind) {
      case 'start_work':
      case 'switch_context':
      case 'end_break':
        close(at);
        open = { kind: 'work', start: at };
        break;
      case 'start_break':
        close(at);
        open = { kind: 'break', start: at };
        break;
      case 'stop_work':
        close(at);
        break;
      case 'worker_note':
        break;
    }
  }
  // An unreadable start never counts.
  const running = open as Timeline['open'];
  return { closed, open: running != null && Number.isFinite(running.start) ? running : null };
}

/** Time of `kind` within [from, to). */
export function timeWithin(stretches: readonly Stretch[], kind: StretchKind, from: number, to: number): number {
  let total = 0;
  for (const stretch of stretches) {
    if (stretch.kind !== kind) continue;
    const start = Math.max(stretch.start, from);
    const end = Math.min(stretch.end, to);
    if (end > start) total += end - start;
  }
  return total;
}

export interface DayTotals {
  workedToday: number;
  breakToday: number;
  workedThisWeek: number;
}

/**
 * Worked and break time today and worked time this week, for one timeline at any time. The
 * closed stretches are summed once per local day, so a running clock costs the same each second
 * however long the history is.
 */
export function dayTotalsReader(timeline: Timeline): (now: number) => DayTotals {
  return totalsReader((today, tomorrow, weekStart) => totalsWithin(timeline.closed, today, tomorrow, weekStart), timeline.open);
}

/**
 * The totals at any time, from those of the closed stretches (asked once per local day) and the
 * open stretch, which runs to the clock.
 */
export function totalsReader(
  closedTotals: (today: number, tomorrow: number, weekStart: number) => DayTotals,
  open: Timeline['open'],
): (now: number) => DayTotals {
  let summedDay = NaN;
  let closed: DayTotals = { workedToday: 0, breakToday: 0, workedThisWeek: 0 };
  return (now) => {
    const today = localDayStart(now);
    const tomorrow = nextLocalDayStart(today);
    const weekStart = localWeekStart(now);
    if (today !== summedDay) {
      summedDay = today;
      closed = closedTotals(today, tomorrow, weekStart);
    }
    if (open == null || !(now > open.start)) return closed;
    const running = totalsWithin([{ kind: open.kind, start: open.start, end: now }], today, tomorrow, weekStart);
    return {
      workedToday: closed.workedToday + running.workedToday,
      breakToday: closed.breakToday + running.breakToday,
      workedThisWeek: closed.workedThisWeek + running.workedThisWeek,
    };
  };
}

function totalsWithin(stretches: readonly Stretch[], today: number, tomorrow: number, weekStart: number): DayTotals {
  return {
    workedToday: timeWithin(stretches, 'work', today, tomorrow),
    breakToday: timeWithin(stretches, 'break', today, tomorrow),
    workedThisWeek: timeWithin(stretches, 'work', weekStart, tomorrow),
  };
}

/** Worked time of each local day in the closed stretches, split at local midnight. */
export function workedByDay(closed: readonly Stretch[]): Map<string, number> {
  const days = new Map<string, number>();
  for (const stretch of closed) {
    if (stretch.kind === 'work') addDayParts(days, stretch, 1);
  }
  return days;
}

/** Adds (`sign` 1) or takes away (-1) the part of `stretch` on each local day it touches. */
export function addDayParts(days: Map<string, number>, stretch: Stretch, sign: 1 | -1): void {
  let dayStart = localDayStart(stretch.start);
  while (dayStart < stretch.end) {
    const next = nextLocalDayStart(dayStart);
    const part = Math.min(stretch.end, next) - Math.max(stretch.start, dayStart);
    const key = localDayKey(dayStart);
    const total = (days.get(key) ?? 0) + sign * part;
    // Times are whole milliseconds: a day all taken away is exactly nothing again.
    if (total === 0) days.delete(key);
    else days.set(key, total);
    dayStart = next;
  }
}

/** "7:42": whole hours (never wrapped) and minutes of a time span; nothing below zero. */
export function formatHoursMinutes(milliseconds: number): string {
  const minutes = Number.isFinite(milliseconds) ? Math.max(0, Math.floor(milliseconds / MINUTE)) : 0;
  return `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, '0')}`;
}
