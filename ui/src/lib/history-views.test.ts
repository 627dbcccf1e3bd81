import { afterEach, describe, expect, it, vi } from 'vitest';
import { activityItems } from './activity-days';
import { buildTimeline, dayTotalsReader, workedByDay } from './day-totals';
import { HistoryViews, type HistoryView, type RowHeights } from './history-views';
import { keepUnchangedEvents } from './kept-events';
import { localDayKey, localDayStart, nextLocalDayStart } from './local-days';
import type { DesktopEventKind, EventLifecycle, QueuedEventView } from './types';

afterEach(() => {
  vi.unstubAllEnvs();
});

// Heights that differ by what a row shows, so that a row in the wrong place shows in the offsets.
const heights: RowHeights = { event: (event) => 60 + (event.note?.length ?? 0) + (event.lastError ? 7 : 0), day: 29 };

/** A small deterministic random source, so that a failing sequence can be run again. */
function random(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  return { next, below: (count: number) => Math.floor(next() * count), pick: <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]! };
}

const KINDS: DesktopEventKind[] = ['start_work', 'stop_work', 'switch_context', 'start_break', 'end_break', 'worker_note'];
const HOUR = 3_600_000;

function event(id: number, kind: DesktopEventKind, at: number | string): QueuedEventView {
  const eventId = `e${id}`;
  return {
    eventId,
    sequence: id,
    kind,
    occurredAt: typeof at === 'string' ? at : new Date(at).toISOString(),
    workContext: 'Dock 4',
    note: kind === 'worker_note' ? 'Pallets in.' : null,
    lifecycle: 'queued',
    attemptCount: 0,
    recoveryCount: 0,
    lastTransitionAt: '2025-03-29T08:00:00.000Z',
    lastError: null,
    serverEventId: null,
    serverStatus: null,
    serverReceivedAt: null,
    serverReviewReasonCodes: [],
    narrativeAttachment: { sourceReferenceId: eventId, sourceClass: 'worker_explicit_control', rawReferenceSchemaVersion: 1, narrativeCapability: 'future_not_implemented' },
  };
}

/** The views worked out from scratch by the plain functions, for the same events. */
function expectSameAsFromScratch(
  view: HistoryView,
  events: readonly QueuedEventView[],
  nows: readonly number[],
  measured: ReadonlyMap<string, number>,
) {
  const items = activityItems(events);
  const { rows } = view;
  expect(rows.count).toBe(items.length);
  const tops = [0];
  items.forEach((item, index) => {
    expect(rows.item(index)).toEqual(item);
    expect(rows.keyAt(index)).toBe(item.key);
    expect(rows.indexOf(item.key)).toBe(index);
    const height = measured.get(item.key) ?? (item.type === 'day' ? heights.day : heights.event(item.event));
    tops.push(tops[index]! + height);
  });
  tops.forEach((top, index) => expect(rows.top(index)).toBeCloseTo(top, 6));
  for (const position of [-5, 0, 1, tops[Math.floor(tops.length / 2)]!, tops.at(-1)! - 1, tops.at(-1)!, tops.at(-1)! + 10]) {
    const first = tops.findIndex((top) => top >= position);
    expect(rows.firstReaching(position)).toBe(first < 0 ? tops.length : first);
  }

  const timeline = buildTimeline(events);
  expect(view.open).toEqual(timeline.open);
  const worked = workedByDay(timeline.closed);
  const days = new Set([...worked.keys(), ...events.map((each) => localDayKey(Date.parse(each.occurredAt) || 0))]);
  for (const day of days) expect(view.workedOn(day)).toBe(worked.get(day) ?? 0);
  const totals = view.totalsReader();
  const expected = dayTotalsReader(timeline);
  for (const now of nows) expect(totals(now)).toEqual(expected(now));
}

describe('HistoryViews', () => {
  // Zones with their daylight-saving changes inside the generated weeks.
  const zones = [
    { zone: 'Europe/Berlin', from: '2025-03-27T10:00:00Z' },
    { zone: 'America/New_York', from: '2025-10-30T14:00:00Z' },
    { zone: 'Australia/Lord_Howe', from: '2025-04-03T10:00:00Z' },
  ];

  it.each(zones.flatMap(({ zone, from }) => [1, 2].map((seed) => ({ zone, from, seed }))))(
    'answer after answer equals the views worked out from scratch ($zone, run $seed)',
    ({ zone, from, seed }) => {
      vi.stubEnv('TZ', zone);
      const chance = random(seed);
      const views = new HistoryViews(heights);
      let clock = Date.parse(from);
      let nextId = 1;
      let shown: QueuedEventView[] = [];
      const measured = new Map<string, number>();
      const nows = () => [clock, clock + 5 * HOUR, localDayStart(clock), nextLocalDayStart(localDayStart(clock)) - 1];
      const newEvent = () => {
        // Mostly forward, over midnights and the changes; now and then the PC's clock went back.
        clock += chance.next() < 0.1 ? -2 * HOUR : chance.below(9 * HOUR);
        const at = chance.next() < 0.03 ? 'not a time' : clock;
        return event(nextId++, chance.pick(KINDS), at);
      };
      // Each answer as the native side could send it after some change, newest first.
      const changes: Array<(events: QueuedEventView[]) => QueuedEventView[]> = [
        (events) => [newEvent(), ...events],
        (events) => [newEvent(), newEvent(), newEvent(), ...events],
        (events) => events,
        // Delivery states change anywhere, as a sync does.
        (events) =>
          events.map((each) => (chance.next() < 0.2 ? { ...each, lifecycle: 'synced' as EventLifecycle, lastError: chance.next() < 0.5 ? 'Retry later.' : null } : each)),
        // An event's time or kind differs from the one shown.
        (events) => events.map((each, index) => (index === chance.below(events.length) ? { ...each, kind: chance.pick(KINDS), occurredAt: new Date(clock - chance.below(30 * HOUR)).toISOString() } : each)),
        // Events gone: the newest few, or one deep in the list.
        (events) => events.slice(chance.below(3)),
        (events) => events.filter((_each, index) => index !== chance.below(events.length)),
      ];
      for (let answer = 0; answer < 80; answer += 1) {
        // Fresh objects, as a parsed answer has, kept where equal as the screen does.
        const parsed = JSON.parse(JSON.stringify(chance.pick(changes)(shown))) as QueuedEventView[];
        const next = chance.next() < 0.1 ? parsed : keepUnchangedEvents(shown, parsed);
        const view = views.update(next);
        if (chance.next() < 0.2) {
          // Rows drawn and measured at heights of their own stay at those heights.
          const index = chance.below(view.rows.count + 1);
          if (index < view.rows.count) {
            const key = view.rows.keyAt(index);
            const height = 20 + chance.below(100);
            const changed = Math.abs((measured.get(key) ?? -1) - height) > 0.5;
            expect(view.rows.measured(key, height)).toBe(changed);
            if (changed) measured.set(key, height);
          }
        }
        shown = next;
        expectSameAsFromScratch(view, shown, nows(), measured);
      }
    },
  );

  it('a press takes in only the new event; the others keep their rows and heights', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const views = new HistoryViews(heights);
    const start = Date.parse('2025-01-15T08:00:00Z');
    const history = Array.from({ length: 50 }, (_each, index) => event(index + 1, KINDS[index % 6]!, start + index * HOUR)).reverse();
    const first = views.update(history);
    // The oldest row drawn at its own height.
    const oldestKey = first.rows.keyAt(first.rows.count - 1);
    first.rows.measured(oldestKey, 100);
    const read = vi.spyOn(Date, 'parse');
    const pressed = [event(51, 'stop_work', start + 50 * HOUR), ...history];
    const view = views.update(pressed);
    expect(read).toHaveBeenCalledTimes(1);
    read.mockRestore();
    expect(view.rows.item(0)).toMatchObject({ type: 'day' });
    expect(view.rows.item(1)).toMatchObject({ type: 'event', key: 'e51', position: 1 });
    expect(view.rows.top(view.rows.count) - view.rows.top(view.rows.count - 1)).toBe(100);
    expect(views.update(pressed)).toBe(view);
  });
});
