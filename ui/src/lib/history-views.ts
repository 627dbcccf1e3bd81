import type { ActivityItem } from './activity-days';
import { addDayParts, totalsReader, type DayTotals, type Stretch, type StretchKind, type Timeline } from './day-totals';
import { localDayKey, localDayStart, nextLocalDayStart } from './local-days';
import { PrefixSums } from './prefix-sums';
import type { ShownEvent } from './types';

// What the screen draws from the stored events (the timeline, the worked time of each day, the
// activity list's rows and their offsets), kept from one answer to the next. Every answer lists
// every stored event, newest first; a press adds one at the head and leaves the others as they
// were (kept-events.ts keeps their objects). Everything here is therefore built oldest first as a
// replay that can be cut back to any event and taken on from there: an answer costs what changed
// since the one before, and only a change deep in the history costs the history again.

type DayItem = Extract<ActivityItem, { type: 'day' }>;

/** Rows of a windowed list, top to bottom, with their heights as laid out. */
export interface ListRows {
  readonly count: number;
  keyAt(index: number): string;
  /** Top of the row at `index`; `top(count)` is the height of all rows. */
  top(index: number): number;
  /** The first index up to `count` whose top is at least `position`; `count + 1` when none is. */
  firstReaching(position: number): number;
  indexOf(key: string): number | undefined;
  /** Keeps a drawn row's height by its key; whether it differed from the one kept before. */
  measured(key: string, height: number): boolean;
}

export interface ActivityRows extends ListRows {
  item(index: number): ActivityItem;
}

/** What one answer's events show. Read it until the next answer is taken in, not after. */
export interface HistoryView {
  /** Newest first, as the answer listed them. */
  readonly events: readonly ShownEvent[];
  readonly open: Timeline['open'];
  readonly rows: ActivityRows;
  /** Worked time of the closed stretches on the local day `dayKey`. */
  workedOn(dayKey: string): number;
  /** Worked and break time today and worked time this week, at any time. */
  totalsReader(): (now: number) => DayTotals;
}

export interface RowHeights {
  /** A row's height until it has been drawn. */
  event: (event: ShownEvent) => number;
  day: number;
}

const NONE = 0;
const WORK = 1;
const BREAK = 2;
const stretchKinds: readonly StretchKind[] = ['work', 'work', 'break'];

export class HistoryViews {
  // Per event, oldest first.
  private events: ShownEvent[] = [];
  private dayKeys: (string | null)[] = [];
  private dayStarts: number[] = [];
  /** The replay's state after each event: closed stretches so far, and the open one. */
  private closedAfter: number[] = [];
  private openKindAfter: number[] = [];
  private openStartAfter: number[] = [];
  /** The newest event up to each one whose time reads (it heads its day's rows); -1 for none. */
  private lastDayEventAt: number[] = [];
  private itemOfEvent: number[] = [];
  private dayItems: (DayItem | undefined)[] = [];

  private closed: Stretch[] = [];
  private openKind = NONE;
  private openStart = NaN;
  private openShown: Timeline['open'] = null;
  private readonly worked = new Map<string, number>();
  private readonly breaks = new Map<string, number>();

  // The activity list's rows, oldest first: an event, then its day's header when it heads one.
  private itemCodes: number[] = [];
  /** Where each event is, by its identifier; made when first asked for, as most starts never do. */
  private idIndex: Map<string, number> | null = null;
  private readonly heights = new PrefixSums();
  private readonly measuredHeights = new Map<string, number>();

  // The local day last read, so that events of one day read their day once.
  private cachedDayStart = NaN;
  private cachedDayEnd = NaN;
  private cachedDayKey = '';

  private given: readonly ShownEvent[] | null = null;
  private view: HistoryView | null = null;

  constructor(private readonly rowHeights: RowHeights) {}

  /** How many events have been taken in. */
  get size(): number {
    return this.events.length;
  }

  /** Whether `eventsNewestFirst` is the list last taken in. */
  holds(eventsNewestFirst: readonly ShownEvent[]): boolean {
    return eventsNewestFirst === this.given;
  }

  /** The views of `eventsNewestFirst`, worked out from those of the answer before. */
  update(eventsNewestFirst: readonly ShownEvent[]): HistoryView {
    if (eventsNewestFirst === this.given && this.view != null) return this.view;
    const count = eventsNewestFirst.length;
    const limit = Math.min(count, this.events.length);
    let shared = 0;
    while (shared < limit && this.events[shared] === eventsNewestFirst[count - 1 - shared]) shared += 1;
    this.cutBackTo(shared);
    for (let index = count - 1 - shared; index >= 0; index -= 1) this.append(eventsNewestFirst[index]!);
    this.appendItems(shared);
    this.given = eventsNewestFirst;
    this.view = this.makeView(eventsNewestFirst);
    return this.view;
  }

  private append(event: ShownEvent): void {
    const index = this.events.length;
    this.events.push(event);
    const at = Date.parse(event.occurredAt);
    let dayKey: string | null = null;
    if (Number.isFinite(at)) {
      if (!(at >= this.cachedDayStart && at < this.cachedDayEnd)) {
        this.cachedDayStart = localDayStart(at);
        this.cachedDayEnd = nextLocalDayStart(this.cachedDayStart);
        this.cachedDayKey = localDayKey(this.cachedDayStart);
      }
      dayKey = this.cachedDayKey;
    }
    this.dayKeys.push(dayKey);
    this.dayStarts.push(dayKey == null ? NaN : this.cachedDayStart);

    switch (event.kind) {
      case 'start_work':
      case 'switch_context':
      case 'end_break':
        this.closeAt(at);
        this.openKind = WORK;
        this.openStart = at;
        break;
      case 'start_break':
        this.closeAt(at);
        this.openKind = BREAK;
        this.openStart = at;
        break;
      case 'stop_work':
        this.closeAt(at);
        break;
      case 'worker_note':
        break;
    }
    this.closedAfter.push(this.closed.length);
    this.openKindAfter.push(this.openKind);
    this.openStartAfter.push(this.openStart);

    const headed = index > 0 ? this.lastDayEventAt[index - 1]! : -1;
    this.lastDayEventAt.push(dayKey != null ? index : headed);
    this.idIndex?.set(event.eventId, index);
  }

  /**
   * The rows of the events from `from` on, all taken in: each event, and its day's header when no
   * newer event of the same day follows it. The newest event before them gives its header up
   * when the first of them with a day has the same day.
   */
  private appendItems(from: number): void {
    const count = this.events.length;
    const headed = from > 0 ? this.lastDayEventAt[from - 1]! : -1;
    let found = -1;
    for (let index = from; index < count && found < 0; index += 1) if (this.dayKeys[index] != null) found = index;
    if (headed >= 0 && found >= 0 && this.dayKeys[found] === this.dayKeys[headed]) {
      this.cutItemsBackTo(this.itemOfEvent[headed]! + 1);
      for (let between = headed + 1; between < from; between += 1) this.pushEventItem(between);
    }
    // The day of the nearest newer event with a day, for each new one, read from the newest back.
    const newerDay: (string | null)[] = new Array(count - from);
    let newer: string | null = null;
    for (let index = count - 1; index >= from; index -= 1) {
      newerDay[index - from] = newer;
      newer = this.dayKeys[index] ?? newer;
    }
    for (let index = from; index < count; index += 1) {
      this.pushEventItem(index);
      const dayKey = this.dayKeys[index];
      if (dayKey != null && newerDay[index - from] !== dayKey) this.pushDayItem(index);
    }
  }

  private closeAt(at: number): void {
    if (this.openKind !== NONE && at > this.openStart) {
      const stretch: Stretch = { kind: stretchKinds[this.openKind]!, start: this.openStart, end: at };
      this.closed.push(stretch);
      const days = stretch.kind === 'work' ? this.worked : this.breaks;
      // Most stretches end on the day they began, the day just read for `at`.
      if (stretch.start >= this.cachedDayStart && at < this.cachedDayEnd) {
        days.set(this.cachedDayKey, (days.get(this.cachedDayKey) ?? 0) + (at - stretch.start));
      } else {
        addDayParts(days, stretch, 1);
      }
    }
    this.openKind = NONE;
    this.openStart = NaN;
  }

  /** Forgets every event from `count` on, as if they had never been taken in. */
  private cutBackTo(count: number): void {
    if (count >= this.events.length) return;
    const headed = count > 0 ? this.lastDayEventAt[count - 1]! : -1;
    if (headed >= 0) {
      // The newest event left heads its day again.
      this.cutItemsBackTo(this.itemOfEvent[headed]! + 1);
      this.pushDayItem(headed);
      for (let between = headed + 1; between < count; between += 1) this.pushEventItem(between);
    } else {
      // None left has a time that reads: one row each, no header.
      this.cutItemsBackTo(count);
    }

    const closedCount = count > 0 ? this.closedAfter[count - 1]! : 0;
    while (this.closed.length > closedCount) {
      const stretch = this.closed.pop()!;
      addDayParts(stretch.kind === 'work' ? this.worked : this.breaks, stretch, -1);
    }
    if (this.idIndex != null) {
      for (let index = count; index < this.events.length; index += 1) this.idIndex.delete(this.events[index]!.eventId);
    }
    this.openKind = count > 0 ? this.openKindAfter[count - 1]! : NONE;
    this.openStart = count > 0 ? this.openStartAfter[count - 1]! : NaN;

    for (const list of [
      this.events,
      this.dayKeys,
      this.dayStarts,
      this.closedAfter,
      this.openKindAfter,
      this.openStartAfter,
      this.lastDayEventAt,
      this.itemOfEvent,
      this.dayItems,
    ] as unknown[][]) {
      if (list.length > count) list.length = count;
    }
  }

  private itemKey(code: number): string {
    const event = this.events[code >> 1]!;
    return code & 1 ? `day:${this.dayKeys[code >> 1]!}:${event.eventId}` : event.eventId;
  }

  private pushItem(code: number, estimate: number): void {
    this.itemCodes.push(code);
    const measured = this.measuredHeights.size === 0 ? undefined : this.measuredHeights.get(this.itemKey(code));
    this.heights.push(measured ?? estimate);
  }

  private pushEventItem(index: number): void {
    this.itemOfEvent[index] = this.itemCodes.length;
    this.pushItem(index * 2, this.rowHeights.event(this.events[index]!));
  }

  private pushDayItem(index: number): void {
    this.pushItem(index * 2 + 1, this.rowHeights.day);
  }

  private cutItemsBackTo(length: number): void {
    this.itemCodes.length = Math.min(length, this.itemCodes.length);
    this.heights.truncate(length);
  }

  /** The row (oldest first) whose key is `key`, if there is one. */
  private itemOf(key: string): number | undefined {
    const day = key.startsWith('day:');
    // A day's key ends with the identifier of the event it heads; the day itself has no colon.
    const id = day ? key.slice(key.indexOf(':', 4) + 1) : key;
    if (this.idIndex == null) this.idIndex = new Map(this.events.map((event, index) => [event.eventId, index]));
    const index = this.idIndex.get(id);
    if (index === undefined) return undefined;
    const item = this.itemOfEvent[index]! + (day ? 1 : 0);
    const code = this.itemCodes[item];
    return code !== undefined && this.itemKey(code) === key ? item : undefined;
  }

  private dayItem(index: number): DayItem {
    let item = this.dayItems[index];
    if (item === undefined) {
      const dayKey = this.dayKeys[index]!;
      item = { type: 'day', key: `day:${dayKey}:${this.events[index]!.eventId}`, dayKey, dayStart: this.dayStarts[index]! };
      this.dayItems[index] = item;
    }
    return item;
  }

  private currentOpen(): Timeline['open'] {
    const kind = Number.isFinite(this.openStart) ? this.openKind : NONE;
    const shown = this.openShown;
    if (kind === NONE) {
      this.openShown = null;
    } else if (shown == null || shown.kind !== stretchKinds[kind] || shown.start !== this.openStart) {
      // A new object only when it changed, so that what is drawn from it is not drawn again.
      this.openShown = { kind: stretchKinds[kind]!, start: this.openStart };
    }
    return this.openShown;
  }

  private makeView(events: readonly ShownEvent[]): HistoryView {
    const count = this.itemCodes.length;
    const eventCount = this.events.length;
    const chronological = (index: number) => count - 1 - index;
    const { heights, worked, breaks } = this;
    const rows: ActivityRows = {
      count,
      keyAt: (index) => this.itemKey(this.itemCodes[chronological(index)]!),
      item: (index) => {
        const code = this.itemCodes[chronological(index)]!;
        const at = code >> 1;
        if (code & 1) return this.dayItem(at);
        const event = this.events[at]!;
        return { type: 'event', key: event.eventId, event, position: eventCount - at };
      },
      top: (index) => heights.sum(count) - heights.sum(count - index),
      firstReaching: (position) => {
        const below = heights.lastCountWithin(heights.sum(count) - position);
        return below < 0 ? count + 1 : count - below;
      },
      indexOf: (key) => {
        const item = this.itemOf(key);
        return item === undefined ? undefined : chronological(item);
      },
      measured: (key, height) => {
        if (Math.abs((this.measuredHeights.get(key) ?? -1) - height) <= 0.5) return false;
        this.measuredHeights.set(key, height);
        const item = this.itemOf(key);
        if (item !== undefined) heights.set(item, height);
        return true;
      },
    };
    const open = this.currentOpen();
    return {
      events,
      open,
      rows,
      workedOn: (dayKey) => worked.get(dayKey) ?? 0,
      totalsReader: () =>
        totalsReader((today, _tomorrow, weekStart) => {
          let week = 0;
          for (let day = weekStart; day <= today; day = nextLocalDayStart(day)) week += worked.get(localDayKey(day)) ?? 0;
          const key = localDayKey(today);
          return { workedToday: worked.get(key) ?? 0, breakToday: breaks.get(key) ?? 0, workedThisWeek: week };
        }, open),
    };
  }
}
