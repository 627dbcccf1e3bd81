import type { ShownEvent, ShownSnapshot } from './types';

// A new answer repeats every stored event. Events equal to ones already shown keep their
// objects, so what is worked out per event (its day, its place in the timeline) and the
// memoised rows that draw them are reused: a press then costs the page about what the new event
// costs, not the whole history again.

type Json = string | number | boolean | null | readonly Json[] | { readonly [key: string]: Json };

// Plain loops: this runs for every stored event on every answer.
function sameJson(a: Json, b: Json): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const isList = Array.isArray(a);
  if (isList !== Array.isArray(b)) return false;
  if (isList) {
    const listA = a as readonly Json[];
    const listB = b as readonly Json[];
    if (listA.length !== listB.length) return false;
    for (let index = 0; index < listA.length; index++) {
      if (!sameJson(listA[index]!, listB[index]!)) return false;
    }
    return true;
  }
  const recordA = a as { readonly [key: string]: Json };
  const recordB = b as { readonly [key: string]: Json };
  let unmatched = 0;
  for (const key in recordA) {
    if (!(key in recordB) || !sameJson(recordA[key]!, recordB[key]!)) return false;
    unmatched += 1;
  }
  for (const _key in recordB) unmatched -= 1;
  return unmatched === 0;
}

const sameEvent = (a: ShownEvent, b: ShownEvent) =>
  sameJson(a as unknown as Json, b as unknown as Json);

/**
 * The events of `next`, each replaced by the equal one of `previous` where there is one; the
 * list of `previous` itself when nothing changed. Both are newest first; stored events keep
 * their order, so they are matched from the oldest end and by id only where that fails.
 */
export function keepUnchangedEvents<Event extends ShownEvent>(previous: readonly Event[], next: Event[]): Event[] {
  if (previous.length === 0) return next;
  // The command channel hands back the objects it gave before when the list only grew at its
  // head: then there is nothing to compare.
  const added = next.length - previous.length;
  if (added >= 0) {
    let index = 0;
    while (index < previous.length && next[index + added] === previous[index]) index += 1;
    if (index === previous.length) return added === 0 ? (previous as Event[]) : next;
  }
  let byId: Map<string, Event> | null = null;
  const shift = previous.length - next.length;
  let changed = shift !== 0;
  const kept = next.map((event, index) => {
    let earlier = previous[index + shift];
    // Events newer than all of `previous` are new: looking them up would index every event.
    if (index + shift >= 0 && earlier?.eventId !== event.eventId) {
      byId ??= new Map(previous.map((item) => [item.eventId, item]));
      earlier = byId.get(event.eventId);
    }
    if (earlier !== undefined && sameEvent(earlier, event)) {
      if (earlier !== previous[index]) changed = true;
      return earlier;
    }
    changed = true;
    return event;
  });
  return changed ? kept : (previous as Event[]);
}

/** `next`, with the events of `previous` kept where they are unchanged. */
export function withKeptEvents(previous: ShownSnapshot | null, next: ShownSnapshot): ShownSnapshot {
  if (previous == null) return next;
  const events = keepUnchangedEvents(previous.events, next.events);
  return events === next.events ? next : { ...next, events };
}
