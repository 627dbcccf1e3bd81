import { describe, expect, it } from 'vitest';
import { desktopPolicy, enrollmentSnapshot, queuedEvent, runtimeSnapshot } from '../lib/test-fixtures';
import type { QueuedEventView, ShownEvent } from '../lib/types';
import { readEnrollmentSnapshot, readEventList, readExportOutcome, readRuntimeSnapshot, UnreadableAnswer } from './answer-shape';

/** `value` with the member at `path` replaced, or removed when `to` is `remove`. */
function changed(value: unknown, path: Array<string | number>, to: unknown): unknown {
  const copy = structuredClone(value) as Record<string | number, unknown>;
  let owner = copy;
  for (const step of path.slice(0, -1)) owner = owner[step] as Record<string | number, unknown>;
  const last = path.at(-1)!;
  if (to === remove) delete owner[last];
  else owner[last] = to;
  return copy;
}
const remove = Symbol('remove');

describe('reading a runtime snapshot', () => {
  it('passes a well-formed answer through as it is', () => {
    const answer = runtimeSnapshot();
    expect(readRuntimeSnapshot(answer)).toBe(answer);
    expect(readRuntimeSnapshot(runtimeSnapshot({ events: [], runtime: { mode: 'idle', workContext: null, activeSince: null, sessionStartedAt: null } }))).toBeTruthy();
  });

  it.each<{ name: string; answer: unknown; problem: string }>([
    { name: 'no object at all', answer: 'ok', problem: 'the answer is not an object' },
    { name: 'a list', answer: [runtimeSnapshot()], problem: 'the answer is not an object' },
    { name: 'null', answer: null, problem: 'the answer is not an object' },
    { name: 'a missing member', answer: changed(runtimeSnapshot(), ['networkMode'], remove), problem: 'networkMode is missing' },
    { name: 'an unknown mode', answer: changed(runtimeSnapshot(), ['runtime', 'mode'], 'lunch'), problem: 'runtime.mode is not one of idle, working, break' },
    { name: 'a context of the wrong type', answer: changed(runtimeSnapshot(), ['runtime', 'workContext'], 4), problem: 'runtime.workContext is neither a text nor null' },
    { name: 'a count as text', answer: changed(runtimeSnapshot(), ['queueCounts', 'queued'], '2'), problem: 'queueCounts.queued is not a whole number of at least 0' },
    { name: 'a negative count', answer: changed(runtimeSnapshot(), ['queueCounts', 'total'], -1), problem: 'queueCounts.total is not a whole number of at least 0' },
    { name: 'events that are no list', answer: changed(runtimeSnapshot(), ['events'], {}), problem: 'events is not a list' },
    { name: 'an event without a time', answer: changed(runtimeSnapshot(), ['events', 1, 'occurredAt'], remove), problem: 'events[1].occurredAt is missing' },
    { name: 'an unknown kind', answer: changed(runtimeSnapshot(), ['events', 0, 'kind'], 'nap'), problem: 'events[0].kind is not one of start_work, stop_work, switch_context, start_break, end_break, worker_note' },
    { name: 'review codes that are not texts', answer: changed(runtimeSnapshot(), ['events', 0, 'serverReviewReasonCodes'], [7]), problem: 'events[0].serverReviewReasonCodes[0] is not a text' },
    { name: 'a broken attachment', answer: changed(runtimeSnapshot(), ['events', 0, 'narrativeAttachment'], null), problem: 'events[0].narrativeAttachment is not an object' },
    { name: 'oldest first', answer: runtimeSnapshot({ events: [queuedEvent(1), queuedEvent(2)] }), problem: 'events[1] is not older than the event before it' },
    { name: 'one event twice', answer: runtimeSnapshot({ events: [queuedEvent(2), queuedEvent(2)] }), problem: 'events[1] is not older than the event before it' },
  ])('refuses $name', ({ answer, problem }) => {
    let failure: unknown;
    try {
      readRuntimeSnapshot(answer);
    } catch (error) {
      failure = error;
    }
    expect(failure).toBeInstanceOf(UnreadableAnswer);
    expect((failure as Error).message).toBe(`The desktop program's answer could not be read: ${problem}.`);
  });

  it('checks an event handed over again only for its place in the list', () => {
    const older = queuedEvent(1);
    readRuntimeSnapshot(runtimeSnapshot({ events: [older] }));
    // The same objects again, now above a newer one: the order still counts.
    expect(() => readRuntimeSnapshot(runtimeSnapshot({ events: [older, queuedEvent(2)] }))).toThrow(UnreadableAnswer);
    expect(readRuntimeSnapshot(runtimeSnapshot({ events: [queuedEvent(2), older] })).events[1]).toBe(older);
  });
});

describe("reading a snapshot's events as they are parsed", () => {
  const shown = ({ eventId, sequence, kind, occurredAt, workContext, note, lifecycle, lastError, serverReviewReasonCodes }: QueuedEventView) =>
    ({ eventId, sequence, kind, occurredAt, workContext, note, lifecycle, lastError, serverReviewReasonCodes });

  it('holds what the screen reads of each event, the same in any text', () => {
    const events = [
      queuedEvent(3, { kind: 'start_break', note: 'Back soon', serverReviewReasonCodes: ['late_entry'] }),
      // A text with the character that joins the copies keeps its value.
      queuedEvent(2, { eventId: 'odd\u0000id', lifecycle: 'rejected', lastError: 'Refused.', workContext: null }),
      queuedEvent(1),
    ];
    const compact = readEventList(structuredClone(events));
    expect(compact.map((event) => ({ ...event }))).toStrictEqual(events.map(shown));
    // In a snapshot they are checked for their order only, as held ones are.
    const holding = (list: ShownEvent[]) => ({ ...runtimeSnapshot(), events: list });
    expect(readRuntimeSnapshot(holding(compact)).events).toBe(compact);
    expect(() => readRuntimeSnapshot(holding([...compact].reverse()))).toThrow(
      "The desktop program's answer could not be read: events[1] is not older than the event before it.",
    );
  });

  it('checks every member the native side lists before it drops any', () => {
    const events = [queuedEvent(2), changed(queuedEvent(1), ['narrativeAttachment', 'sourceClass'], 4)];
    expect(() => readEventList(events)).toThrow(
      "The desktop program's answer could not be read: events[1].narrativeAttachment.sourceClass is not a text.",
    );
    expect(() => readEventList([changed(queuedEvent(1), ['attemptCount'], remove)])).toThrow(UnreadableAnswer);
  });
});

describe('reading the other answers', () => {
  it.each<{ name: string; read: (value: unknown) => unknown; answer: unknown; problem: string | null }>([
    { name: 'an enrollment', read: readEnrollmentSnapshot, answer: enrollmentSnapshot({ policy: desktopPolicy() }), problem: null },
    { name: 'an enrollment with a policy missing its target', read: readEnrollmentSnapshot, answer: changed(enrollmentSnapshot({ policy: desktopPolicy() }), ['policy', 'targetVersion'], remove), problem: 'policy.targetVersion is missing' },
    { name: 'an enrollment whose flag is text', read: readEnrollmentSnapshot, answer: enrollmentSnapshot({ enrolled: 'yes' as never }), problem: 'enrolled is not true or false' },
    { name: 'an enrollment with an odd eligibility', read: readEnrollmentSnapshot, answer: enrollmentSnapshot({ eligibleForTarget: 1 as never }), problem: 'eligibleForTarget is neither true, false nor null' },
    { name: 'a saved export', read: readExportOutcome, answer: { saved: true, fileName: 'record.csv' }, problem: null },
    { name: 'an export without its file', read: readExportOutcome, answer: { saved: true }, problem: 'fileName is missing' },
  ])('$name', ({ read, answer, problem }) => {
    if (problem == null) expect(read(answer)).toBe(answer);
    else expect(() => read(answer)).toThrow(`The desktop program's answer could not be read: ${problem}.`);
  });
});
