import { describe, expect, it } from 'vitest';
import { sampleSnapshot } from '../../bench/sample-history';
import { keepUnchangedEvents, withKeptEvents } from './kept-events';
import type { QueuedEventView } from './types';

// A fresh parse of the same answer, as the command channel gives it on every press.
const reparsed = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

describe('keepUnchangedEvents', () => {
  const shown = sampleSnapshot(6, 'a').events;
  const newEvent = sampleSnapshot(7, 'a').events[0]!;

  const cases: Array<{ name: string; next: () => QueuedEventView[]; kept: boolean[] }> = [
    { name: 'the same answer again', next: () => reparsed(shown), kept: [true, true, true, true, true, true] },
    {
      name: 'a press: one new event at the head',
      next: () => [reparsed(newEvent), ...reparsed(shown)],
      kept: [false, true, true, true, true, true, true],
    },
    {
      name: 'a delivery state changed',
      next: () => reparsed(shown).map((event, index) => (index === 2 ? { ...event, lifecycle: 'synced' as const } : event)),
      kept: [true, true, false, true, true, true],
    },
    {
      name: 'a review code added',
      next: () =>
        reparsed(shown).map((event, index) => (index === 0 ? { ...event, serverReviewReasonCodes: ['late_entry'] } : event)),
      kept: [false, true, true, true, true, true],
    },
    {
      name: 'a narrative member changed',
      next: () =>
        reparsed(shown).map((event, index) =>
          index === 5 ? { ...event, narrativeAttachment: { ...event.narrativeAttachment, sourceClass: 'other' } } : event,
        ),
      kept: [true, true, true, true, true, false],
    },
    {
      name: 'a member only the new answer has',
      next: () => reparsed(shown).map((event, index) => (index === 1 ? { ...event, extra: null } : event)),
      kept: [true, false, true, true, true, true],
    },
    {
      name: 'a row removed behind the program',
      next: () => reparsed(shown).filter((_, index) => index !== 3),
      kept: [true, true, true, true, true],
    },
  ];

  it.each(cases)('$name', ({ next, kept }) => {
    const answer = next();
    const result = keepUnchangedEvents(shown, answer);
    // What is shown is always the new answer's content.
    expect(result).toEqual(answer);
    expect(result.map((event) => shown.includes(event))).toEqual(kept);
  });

  it('answers the list shown when nothing changed, so work kept on it stays valid', () => {
    expect(keepUnchangedEvents(shown, reparsed(shown))).toBe(shown);
  });
});

describe('withKeptEvents', () => {
  it('takes everything but the unchanged events from the new answer', () => {
    const previous = sampleSnapshot(3, 'a');
    const next = { ...reparsed(previous), networkMode: 'offline' as const };
    const result = withKeptEvents(previous, next);
    expect(result).toEqual(next);
    expect(result.events).toBe(previous.events);
  });
});
