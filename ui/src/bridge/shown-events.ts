import type { QueuedEventView, ShownEvent } from '../lib/types';

// Years of history are tens of thousands of events, held by the page for as long as it is open.
// An event as parsed holds sixteen members and a nested record, and its texts lie scattered among
// those of members the screen never reads, which keeps their memory in use long after the rest
// is collected. The screen's own form holds only what it reads: the texts every event repeats
// (kinds, states, work contexts) once for all events, and each event's own texts (its identifier
// and time) copied side by side.

class CompactEvent implements ShownEvent {
  constructor(
    readonly eventId: string,
    readonly sequence: number,
    readonly kind: ShownEvent['kind'],
    readonly occurredAt: string,
    readonly workContext: string | null,
    readonly note: string | null,
    readonly lifecycle: ShownEvent['lifecycle'],
    readonly lastError: string | null,
    readonly serverReviewReasonCodes: string[],
  ) {}
}

const NO_CODES: string[] = Object.freeze([]) as unknown as string[];
// Grows with the distinct contexts, kinds and states ever shown: a handful.
const repeated = new Map<string, string>();

function once<T extends string | null>(text: T): T {
  if (text === null) return text;
  const known = repeated.get(text);
  if (known !== undefined) return known as T;
  repeated.set(text, text);
  return text;
}

// Cut from one text made of them all, the copies lie together; a text holding the separator
// leaves them as they are.
const SEPARATOR = '\u0000';
function sideBySide(events: readonly QueuedEventView[], member: 'eventId' | 'occurredAt'): readonly string[] {
  const texts = events.map((event) => event[member]);
  const copies = texts.join(SEPARATOR).split(SEPARATOR);
  return copies.length === texts.length ? copies : texts;
}

/** Whether `item` is already in the screen's own form. */
export const isCompact = (item: unknown): boolean => item instanceof CompactEvent;

/** `events` (checked) in the screen's own form, in the same order. */
export function compactEvents(events: readonly QueuedEventView[]): ShownEvent[] {
  const ids = sideBySide(events, 'eventId');
  const times = sideBySide(events, 'occurredAt');
  const compact: ShownEvent[] = new Array(events.length);
  for (let index = 0; index < events.length; index += 1) {
    const event = events[index]!;
    const codes = event.serverReviewReasonCodes;
    compact[index] = new CompactEvent(
      ids[index]!,
      event.sequence,
      once(event.kind),
      times[index]!,
      once(event.workContext),
      event.note,
      once(event.lifecycle),
      event.lastError,
      codes.length === 0 ? NO_CODES : codes,
    );
  }
  return compact;
}
