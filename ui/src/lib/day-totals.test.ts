import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildTimeline, dayTotalsReader, formatHoursMinutes, workedByDay } from './day-totals';
import type { DesktopEventKind } from './types';

// Each case runs in a zone of its own: Node reads TZ afresh whenever it changes.
afterEach(() => {
  vi.unstubAllEnvs();
});

/** A local wall time "2025-03-30 12:00" in the zone in force. */
function local(text: string): number {
  const [date, time] = text.split(' ');
  const [year, month, day] = date!.split('-').map(Number);
  const [hour, minute] = time!.split(':').map(Number);
  return new Date(year!, month! - 1, day!, hour, minute).getTime();
}

type Step = [DesktopEventKind, string];

/** The snapshot's events (newest first) for steps given oldest first. */
function events(steps: readonly Step[]) {
  return steps.map(([kind, at]) => ({ kind, occurredAt: new Date(local(at)).toISOString() })).reverse();
}

interface TotalsCase {
  name: string;
  zone: string;
  steps: Step[];
  now: string;
  today: string;
  pause: string;
  week: string;
}

const cases: TotalsCase[] = [
  {
    name: 'a plain day with a lunch break',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-01-15 08:00'], ['start_break', '2025-01-15 12:00'], ['end_break', '2025-01-15 12:30'], ['worker_note', '2025-01-15 13:00'], ['switch_context', '2025-01-15 14:00'], ['stop_work', '2025-01-15 16:30']],
    now: '2025-01-15 18:00',
    today: '8:00',
    pause: '0:30',
    week: '8:00',
  },
  {
    name: 'a shift across midnight counts only its part after midnight today',
    zone: 'America/New_York',
    steps: [['start_work', '2025-01-14 22:00'], ['stop_work', '2025-01-15 06:00']],
    now: '2025-01-15 07:00',
    today: '6:00',
    pause: '0:00',
    week: '8:00',
  },
  {
    name: 'a break across midnight is split there too',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-01-14 18:00'], ['start_break', '2025-01-14 23:30'], ['end_break', '2025-01-15 00:45'], ['stop_work', '2025-01-15 03:00']],
    now: '2025-01-15 04:00',
    today: '2:15',
    pause: '0:45',
    week: '7:45',
  },
  {
    name: 'the week starts on Monday: Sunday and a shift into Monday are last week',
    zone: 'America/New_York',
    steps: [['start_work', '2025-01-12 10:00'], ['stop_work', '2025-01-12 15:00'], ['start_work', '2025-01-12 23:00'], ['stop_work', '2025-01-13 01:00'], ['start_work', '2025-01-14 09:00'], ['stop_work', '2025-01-14 10:00']],
    now: '2025-01-14 12:00',
    today: '1:00',
    pause: '0:00',
    week: '2:00',
  },
  {
    name: 'the spring change in Berlin: midnight to noon is 11 hours',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-03-30 00:00'], ['stop_work', '2025-03-30 12:00']],
    now: '2025-03-30 13:00',
    today: '11:00',
    pause: '0:00',
    week: '11:00',
  },
  {
    name: 'the autumn change in Berlin: midnight to noon is 13 hours',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-10-26 00:00'], ['stop_work', '2025-10-26 12:00']],
    now: '2025-10-26 13:00',
    today: '13:00',
    pause: '0:00',
    week: '13:00',
  },
  {
    name: 'the spring change in New York, in a night shift',
    zone: 'America/New_York',
    steps: [['start_work', '2025-03-08 22:00'], ['stop_work', '2025-03-09 06:00']],
    now: '2025-03-09 08:00',
    today: '5:00',
    pause: '0:00',
    week: '7:00',
  },
  {
    name: 'the autumn change in New York, in a night shift',
    zone: 'America/New_York',
    steps: [['start_work', '2025-11-01 22:00'], ['stop_work', '2025-11-02 06:00']],
    now: '2025-11-02 08:00',
    today: '7:00',
    pause: '0:00',
    week: '9:00',
  },
  {
    name: 'an open session counts up to the clock',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-01-15 08:00']],
    now: '2025-01-15 10:15',
    today: '2:15',
    pause: '0:00',
    week: '2:15',
  },
  {
    name: 'an open break counts up to the clock',
    zone: 'America/New_York',
    steps: [['start_work', '2025-01-15 08:00'], ['start_break', '2025-01-15 10:00']],
    now: '2025-01-15 10:20',
    today: '2:00',
    pause: '0:20',
    week: '2:00',
  },
  {
    name: 'a session open since last week counts from Monday midnight',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-01-12 20:00']],
    now: '2025-01-13 01:30',
    today: '1:30',
    pause: '0:00',
    week: '1:30',
  },
  {
    name: 'a clock set back makes that stretch count nothing',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-01-15 10:00'], ['stop_work', '2025-01-15 09:00'], ['start_work', '2025-01-15 09:30'], ['stop_work', '2025-01-15 10:30']],
    now: '2025-01-15 12:00',
    today: '1:00',
    pause: '0:00',
    week: '1:00',
  },
  {
    name: 'times out of order count only the stretches that run forward',
    zone: 'America/New_York',
    steps: [['start_work', '2025-01-15 08:00'], ['switch_context', '2025-01-15 07:00'], ['start_break', '2025-01-15 09:00'], ['stop_work', '2025-01-15 08:30']],
    now: '2025-01-15 12:00',
    today: '2:00',
    pause: '0:00',
    week: '2:00',
  },
  {
    name: 'a session that starts after the clock counts nothing yet',
    zone: 'Europe/Berlin',
    steps: [['start_work', '2025-01-15 20:00']],
    now: '2025-01-15 10:00',
    today: '0:00',
    pause: '0:00',
    week: '0:00',
  },
];

describe('dayTotalsReader', () => {
  it.each(cases)('$name ($zone)', ({ zone, steps, now, today, pause, week }) => {
    vi.stubEnv('TZ', zone);
    const totals = dayTotalsReader(buildTimeline(events(steps)))(local(now));
    expect([totals.workedToday, totals.breakToday, totals.workedThisWeek].map(formatHoursMinutes)).toEqual([today, pause, week]);
  });

  it('one reader kept over a running session turns over at midnight and at the week start', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const totalsAt = dayTotalsReader(
      buildTimeline(events([['start_work', '2025-01-12 20:00'], ['stop_work', '2025-01-12 23:00'], ['start_work', '2025-01-13 00:30']])),
    );
    const shown = (now: string) => {
      const totals = totalsAt(local(now));
      return [totals.workedToday, totals.breakToday, totals.workedThisWeek].map(formatHoursMinutes);
    };
    expect(shown('2025-01-12 23:30')).toEqual(['3:00', '0:00', '3:00']);
    expect(shown('2025-01-13 01:00')).toEqual(['0:30', '0:00', '0:30']);
    expect(shown('2025-01-13 02:00')).toEqual(['1:30', '0:00', '1:30']);
  });

  it('reads nothing from an event whose time does not read', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const timeline = buildTimeline([
      { kind: 'stop_work', occurredAt: 'not a time' },
      { kind: 'start_work', occurredAt: new Date(local('2025-01-15 08:00')).toISOString() },
    ]);
    expect(timeline).toEqual({ closed: [], open: null });
  });
});

describe('workedByDay', () => {
  beforeEach(() => {
    vi.stubEnv('TZ', 'America/New_York');
  });

  it('splits worked time at local midnight, across the autumn change, and leaves breaks out', () => {
    const timeline = buildTimeline(
      events([
        ['start_work', '2025-11-01 22:00'],
        ['start_break', '2025-11-02 03:00'],
        ['end_break', '2025-11-02 03:30'],
        ['stop_work', '2025-11-02 06:00'],
        ['start_work', '2025-11-03 09:00'],
      ]),
    );
    const worked = Object.fromEntries([...workedByDay(timeline.closed)].map(([day, ms]) => [day, formatHoursMinutes(ms)]));
    // Midnight to 06:00 on the 2nd is seven hours, as 01:00 to 02:00 comes twice.
    expect(worked).toEqual({ '2025-11-01': '2:00', '2025-11-02': '6:30' });
    expect(timeline.open).toEqual({ kind: 'work', start: local('2025-11-03 09:00') });
  });
});

describe('formatHoursMinutes', () => {
  it.each([
    ['nothing', 0, '0:00'],
    ['under a minute', 59_999, '0:00'],
    ['minutes', 7 * 60_000, '0:07'],
    ['hours not wrapped', (31 * 60 + 5) * 60_000, '31:05'],
    ['below zero', -5 * 60_000, '0:00'],
    ['not a number', Number.NaN, '0:00'],
  ])('%s', (_case, milliseconds, text) => {
    expect(formatHoursMinutes(milliseconds)).toBe(text);
  });
});
