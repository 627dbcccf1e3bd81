import type { PageTransport, ParsedAnswer } from './transport';

/**
 * How a caller holds the items of the list its values carry as `list`: `items` is given them as
 * parsed (all of them, or a change's new ones) and returns what the list holds instead, one for
 * one and in order; a later answer that keeps an item hands back what was returned for it. What
 * it throws rejects the call, and nothing of that answer is held.
 */
export interface ListKeeping {
  readonly list: string;
  items(parsed: unknown[]): unknown[];
}

/**
 * The command channel as the page sees it. `invoke` resolves with the command's value and
 * rejects with its refusal as a plain string, never an Error (or with what `keeping` threw). A
 * long answer whose start comes first may be told to `early` as the value with only the first
 * items of its list, once, before the whole value settles the call.
 */
export interface TindlemarshIpc {
  invoke(command: string, args?: unknown, early?: (first: unknown) => void, keeping?: ListKeeping): Promise<unknown>;
}

/** The one text of a channel that did not answer, or answered what cannot be read. */
export const CHANNEL_BROKEN = 'The command channel of the desktop program did not answer.';

/** What a held answer's first line says about the text after it (see shell/answer_framing.h). */
interface HeldHeader {
  ok: true;
  id: number;
  units: number;
  base?: number;
  head?: number;
  tailFrom?: number;
  list?: string;
  listFrom?: number;
  listNewTo?: number;
  listTo?: number;
  early?: number;
  closing?: string;
}

/**
 * A piece of a held answer's text: a slice of a text that arrived, or, where the answer's list
 * is, how many units long it is. The list's items are kept parsed and their text is not: it
 * would hold every event a second time, for as long as the page is open.
 */
type HeldPiece = string | number;

interface HeldAnswer {
  /**
   * Its text as pieces. A change keeps slices of them rather than one joined text: joining would
   * copy every held event on every answer.
   */
  pieces: HeldPiece[];
  /** Calls still waiting that named this answer as theirs. */
  calls: number;
  /** The items of its list, when it has one: a change that keeps them parses only the new ones. */
  list: unknown[] | undefined;
}

/** Neighbouring pieces shorter than this are joined, so that the pieces stay few. */
const SMALL_PIECE = 64 * 1024;
/** Past this many, a held text becomes one piece again (one copy, then none for a while). */
const MOST_PIECES = 64;
/** How long a long answer's rest waits at most for the page to draw its early part, in ms. */
const DRAWN_AT_LATEST = 250;

/**
 * The channel over `transport`. Everything it uses is taken now: it is made before any page
 * script runs, so the page cannot bend what it relies on. Answers arrive as the texts the
 * program frames: a small one whole, a large one held, so that the next can come as its change.
 * The newest held answer is kept, and any that a call still waiting named.
 */
export function createPageChannel(transport: PageTransport): TindlemarshIpc {
  const { parse, stringify } = JSON;
  const method = <T extends (...args: never[]) => unknown>(owner: object, name: string) =>
    Function.prototype.call.bind((owner as Record<string, T>)[name]!) as (self: unknown, ...args: Parameters<T>) => ReturnType<T>;
  const slice = method<(from?: number, to?: number) => string>(String.prototype, 'slice');
  const indexOf = method<(what: string) => number>(String.prototype, 'indexOf');
  const then = method<(onValue: (value: unknown) => unknown, onFailure: (failure: unknown) => unknown) => Promise<unknown>>(
    Promise.prototype,
    'then',
  );
  const concat = method<(...items: unknown[]) => unknown[]>(Array.prototype, 'concat');
  const { isArray } = Array;
  const reject = Promise.reject.bind(Promise);
  const Settling = Promise;
  // Where there is a page to draw (not in the logic tests).
  const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : undefined;
  const later = typeof setTimeout === 'function' ? setTimeout : undefined;
  const { min, max } = Math;
  const heldPrefix = '{"ok":true,"id":';
  const held: Record<string, HeldAnswer> = Object.create(null);
  let newest: number | null = null;

  /** `value` with the items of its kept list as `keeping` holds them. */
  const kept = (value: unknown, keeping: ListKeeping | undefined): unknown => {
    if (keeping === undefined || value === null || typeof value !== 'object') return value;
    const { list, items } = keeping;
    const record = value as Record<string, unknown>;
    const parsedItems = record[list];
    if (!isArray(parsedItems)) return value;
    const holding = items(parsedItems);
    if (!isArray(holding) || holding.length !== parsedItems.length) throw CHANNEL_BROKEN;
    record[list] = holding;
    return value;
  };

  const name = (id: number | null) => {
    if (id !== null) held[id]!.calls += 1;
    return id;
  };
  const release = (id: number | null) => {
    if (id !== null) held[id]!.calls -= 1;
    for (const key in held) {
      if (held[key]!.calls === 0 && key !== String(newest)) delete held[key];
    }
  };
  const parsed = (text: string): unknown => {
    try {
      return parse(text);
    } catch {
      throw CHANNEL_BROKEN;
    }
  };
  const unitsOf = (piece: HeldPiece): number => (typeof piece === 'string' ? piece.length : piece);
  /** The pieces that make up units [from, to) of `pieces`. */
  const cut = (pieces: readonly HeldPiece[], from: number, to: number): HeldPiece[] => {
    const found: HeldPiece[] = [];
    let start = 0;
    for (let index = 0; index < pieces.length && start < to; index += 1) {
      const piece = pieces[index]!;
      const end = start + unitsOf(piece);
      if (end > from && end > start) {
        const a = max(from, start) - start;
        const b = min(to, end) - start;
        found[found.length] = typeof piece === 'string' ? slice(piece, a, b) : b - a;
      }
      start = end;
    }
    return found;
  };
  /** The text of `pieces`; none where they hold a list's place instead of its text. */
  const joined = (pieces: readonly HeldPiece[]): string => {
    let text = '';
    for (let index = 0; index < pieces.length; index += 1) {
      const piece = pieces[index]!;
      if (typeof piece !== 'string') throw CHANNEL_BROKEN;
      text += piece;
    }
    return text;
  };
  const lengthOf = (pieces: readonly HeldPiece[]): number => {
    let length = 0;
    for (let index = 0; index < pieces.length; index += 1) length += unitsOf(pieces[index]!);
    return length;
  };
  /**
   * The same text with each run of short neighbours joined into one piece (or, past too many
   * pieces, each run of texts), and neighbouring places of a list as one.
   */
  const compacted = (pieces: HeldPiece[]): HeldPiece[] => {
    const join = (bound: number): HeldPiece[] => {
      const kept: HeldPiece[] = [];
      for (let index = 0; index < pieces.length; index += 1) {
        const piece = pieces[index]!;
        const last = kept.length - 1;
        const before = last >= 0 ? kept[last]! : undefined;
        if (unitsOf(piece) === 0) continue;
        if (typeof piece === 'string' && typeof before === 'string' && before.length < bound && piece.length < bound) {
          kept[last] = before + piece;
        } else if (typeof piece === 'number' && typeof before === 'number') {
          kept[last] = before + piece;
        } else {
          kept[kept.length] = piece;
        }
      }
      return kept;
    };
    const kept = join(SMALL_PIECE);
    return kept.length > MOST_PIECES ? join(Infinity) : kept;
  };
  /**
   * A text of its own with the same units: a slice of a long text keeps all of that text alive,
   * and the text around a list is kept long after the answer it came in.
   */
  const ownCopy = (text: string): string => parse(stringify(text)) as string;
  /** What is kept of an answer's text: the text around its list and the list's place, or all. */
  const heldText = (pieces: HeldPiece[], header: HeldHeader): HeldPiece[] => {
    const { list, listFrom: from, listTo: to, units } = header;
    if (list === undefined) return pieces;
    if (typeof from !== 'number' || typeof to !== 'number' || !(0 <= from && from <= to && to <= units)) {
      throw CHANNEL_BROKEN;
    }
    return compacted([ownCopy(joined(cut(pieces, 0, from))), to - from, ownCopy(joined(cut(pieces, to, units)))]);
  };
  const readHeld = (text: string, named: number | null, keeping: ListKeeping | undefined): unknown => {
    const end = indexOf(text, '\n');
    if (end < 0) throw CHANNEL_BROKEN;
    const header = parsed(slice(text, 0, end)) as HeldHeader;
    let pieces: HeldPiece[] = [slice(text, end + 1)];
    const base = header.base === undefined ? undefined : held[header.base];
    if (header.base !== undefined) {
      if (header.base !== named || base === undefined) throw CHANNEL_BROKEN;
      const baseUnits = lengthOf(base.pieces);
      pieces = compacted(
        concat(cut(base.pieces, 0, header.head!), pieces, cut(base.pieces, header.tailFrom!, baseUnits)) as HeldPiece[],
      );
    }
    if (lengthOf(pieces) !== header.units) throw CHANNEL_BROKEN;
    let value: Record<string, unknown>;
    if (header.listNewTo !== undefined && header.list !== undefined) {
      // The held answer's items end the list as they were: only the new ones are parsed.
      const heldItems = base?.list;
      if (heldItems === undefined) throw CHANNEL_BROKEN;
      const outside = joined(cut(pieces, 0, header.listNewTo!)) + joined(cut(pieces, header.listTo!, header.units));
      value = parsed(outside) as Record<string, unknown>;
      if (value === null || typeof value !== 'object' || !isArray(value[header.list])) throw CHANNEL_BROKEN;
      value = kept(value, keeping) as Record<string, unknown>;
      value[header.list] = concat(value[header.list], heldItems);
    } else {
      value = kept(parsed(joined(pieces)), keeping) as Record<string, unknown>;
    }
    hold(header, value, pieces);
    return value;
  };
  /**
   * A whole answer parsed as it was read. What the page keeps of its text is what it keeps of any
   * with a list: the text before the list (in its start), the list's place, and the closing text.
   */
  const readParsed = (answer: ParsedAnswer, keeping: ListKeeping | undefined): unknown => {
    const start = joined(answer.starts);
    const end = indexOf(start, '\n');
    if (end < 0) throw CHANNEL_BROKEN;
    const header = parsed(slice(start, 0, end)) as HeldHeader;
    if (header.base !== undefined || answer.value === null || typeof answer.value !== 'object') throw CHANNEL_BROKEN;
    const value = kept(answer.value, keeping) as Record<string, unknown>;
    // Held only where its start tells its text around the list; the next comes whole otherwise.
    const { list, listFrom, listTo, closing } = header;
    if (list !== undefined && typeof listFrom === 'number' && typeof listTo === 'number' && typeof closing === 'string') {
      const pieces = concat(cut([slice(start, end + 1)], 0, listFrom), [listTo - listFrom, closing]) as HeldPiece[];
      if (lengthOf(pieces) === header.units && isArray(value[list])) hold(header, value, pieces);
    }
    return value;
  };
  /** Keeps an answer as the base of the next, when it is the newest. */
  const hold = (header: HeldHeader, value: Record<string, unknown>, pieces: HeldPiece[]): void => {
    if (newest !== null && header.id <= newest) return;
    const list = header.list === undefined ? undefined : value[header.list];
    // A copy, so that a caller changing the list it was given changes nothing held.
    held[header.id] = { pieces: heldText(pieces, header), calls: 0, list: isArray(list) ? concat([], list) : undefined };
    newest = header.id;
  };
  const read = (text: unknown, named: number | null, keeping: ListKeeping | undefined): unknown => {
    if (typeof text === 'string' && slice(text, 0, heldPrefix.length) === heldPrefix) {
      return readHeld(text, named, keeping);
    }
    // Only the transport's own fetch settles with anything but a text.
    if (typeof text === 'object' && text !== null) return readParsed(text as ParsedAnswer, keeping);
    const answer = parsed(text as string) as { ok?: unknown; value?: unknown; error?: unknown } | null;
    if (answer === null || typeof answer !== 'object') throw CHANNEL_BROKEN;
    if (answer.ok === true) return kept(answer.value, keeping);
    throw String(answer.error);
  };

  /**
   * The value of a whole answer's early part once `received` holds it: null when the answer has
   * none (or it cannot be read: the whole answer then tells), undefined while it is still coming.
   */
  const earlyValue = (received: readonly string[], keeping: ListKeeping | undefined): unknown => {
    const first = received[0]!;
    const end = indexOf(first, '\n');
    // A header never fills a piece: a first piece without its end is no held answer.
    if (end < 0 || slice(first, 0, heldPrefix.length) !== heldPrefix) return null;
    let header: HeldHeader;
    try {
      header = parse(slice(first, 0, end)) as HeldHeader;
    } catch {
      return null;
    }
    if (typeof header.early !== 'number' || typeof header.closing !== 'string' || header.base !== undefined) return null;
    const to = end + 1 + header.early;
    if (lengthOf(received) < to) return undefined;
    try {
      return kept(parse(joined(cut(received, end + 1, to)) + header.closing), keeping);
    } catch {
      return null;
    }
  };
  /**
   * Settles once the page has drawn what it did meanwhile: two frames on, or soon in any case (a
   * hidden window draws none). Fetching the whole of a long answer would otherwise keep the page
   * from drawing its early part until the whole is in.
   */
  const drawn = (): Promise<void> =>
    new Settling((resolve) => {
      if (frame === undefined || later === undefined) return resolve();
      later(resolve, DRAWN_AT_LATEST);
      frame(() => frame(() => resolve()));
    });
  /** What tells `early` of an answer's early part, once, when its start has come. */
  const watchEarly = (early: (first: unknown) => void, keeping: ListKeeping | undefined) => {
    let told = false;
    return (received: readonly string[]): Promise<void> | undefined => {
      if (told) return undefined;
      const value = earlyValue(received, keeping);
      if (value === undefined) return undefined;
      told = true;
      if (value === null) return undefined;
      try {
        early(value);
      } catch {
        // The caller's trouble: the whole answer still settles its call.
      }
      return drawn();
    };
  };

  let calls = 0;
  const invoke = (
    command: string,
    args?: unknown,
    early?: (first: unknown) => void,
    keeping?: ListKeeping,
  ): Promise<unknown> => {
    const named = name(newest);
    const call = calls;
    calls += 1;
    let message: string;
    try {
      message = stringify({ command, args: args === undefined ? {} : args, holds: named });
    } catch {
      release(named);
      return reject(`The arguments of ${String(command)} cannot be sent as JSON.`);
    }
    return then(
      transport(message, call, typeof early === 'function' ? watchEarly(early, keeping) : undefined),
      (text) => {
        try {
          return read(text, named, keeping);
        } finally {
          release(named);
        }
      },
      () => {
        release(named);
        throw CHANNEL_BROKEN;
      },
    );
  };
  return Object.freeze({ invoke });
}

/** Defines the frozen `window.tindlemarshIpc`, which the page can neither replace nor change. */
export function installPageChannel(target: object, channel: TindlemarshIpc): void {
  Object.defineProperty(target, 'tindlemarshIpc', {
    value: channel,
    writable: false,
    configurable: false,
    enumerable: true,
  });
}
