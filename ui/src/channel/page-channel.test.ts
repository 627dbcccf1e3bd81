import { describe, expect, it } from 'vitest';
import { CHANNEL_BROKEN, createPageChannel, installPageChannel, type ListKeeping } from './page-channel';
import { webKitTransport, webView2Transport } from './transport';

// The page's contract (invoke settling with the value or the refusal text) is the same whichever
// web view carries the messages; each is stood in for by a double of its messaging.

/** WebView2: messages go out through postMessage; answers come back as "message" events. */
function webView2Page() {
  const sent: unknown[] = [];
  const listeners: Array<(event: { data: unknown }) => void> = [];
  const ipc = createPageChannel(
    webView2Transport({
      postMessage: (message) => sent.push(message),
      addEventListener: (_type, listener) => listeners.push(listener),
    }),
  );
  const answer = (data: unknown) => listeners.forEach((listener) => listener({ data }));
  return { ipc, sent, answer };
}

/** WebKit: each message's own promise carries its answer. */
function webKitPage(answerFor: (message: { command: string; args: unknown; holds: number | null }) => string) {
  const sent: string[] = [];
  const ipc = createPageChannel(
    webKitTransport({
      postMessage: async (message) => {
        sent.push(message as string);
        return answerFor(JSON.parse(message as string));
      },
    }),
  );
  return { ipc, sent };
}

const outcome = (promise: Promise<unknown>) =>
  promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );

/** A held answer's text: its header line, then `text`. */
const heldAnswer = (header: Record<string, unknown>, text: string) => `${JSON.stringify({ ok: true, ...header })}\n${text}`;

describe('the command channel over WebView2', () => {
  it('settles each call with its own answer, in any order, and ignores anything else', async () => {
    const page = webView2Page();
    const first = outcome(page.ipc.invoke('sync', { full: true }));
    const second = outcome(page.ipc.invoke('clock_in'));
    expect(page.sent).toEqual([
      '0 {"command":"sync","args":{"full":true},"holds":null}',
      '1 {"command":"clock_in","args":{},"holds":null}',
    ]);
    page.answer('1 {"ok":false,"error":"Clocked in already."}');
    page.answer('7 {"ok":true,"value":"nobody waits for this"}');
    page.answer(42);
    page.answer('no number');
    page.answer('0 {"ok":true,"value":{"sent":3}}');
    await expect(first).resolves.toEqual({ value: { sent: 3 } });
    await expect(second).resolves.toEqual({ error: 'Clocked in already.' });
  });

  it('rejects a call whose answer cannot be read with the channel text', async () => {
    const page = webView2Page();
    const calls = [outcome(page.ipc.invoke('sync')), outcome(page.ipc.invoke('sync')), outcome(page.ipc.invoke('sync'))];
    page.answer('0 not json');
    page.answer('1 null');
    page.answer('2 {"ok":true,"id":1,"units":3}\nab');
    for (const call of calls) await expect(call).resolves.toEqual({ error: CHANNEL_BROKEN });
  });
});

describe('held answers', () => {
  it('keeps a large answer and reads the next as its change', async () => {
    const page = webView2Page();
    const whole = '{"text":"Lager Süd"}';
    const first = page.ipc.invoke('history');
    page.answer(`0 ${heldAnswer({ id: 1, units: whole.length }, whole)}`);
    await expect(first).resolves.toEqual({ text: 'Lager Süd' });

    const second = page.ipc.invoke('history');
    expect(page.sent[1]).toBe('1 {"command":"history","args":{},"holds":1}');
    const changed = '{"text":"Lager Süd – Tor 3"}';
    const head = whole.length - 2;
    page.answer(`1 ${heldAnswer({ id: 2, units: changed.length, base: 1, head, tailFrom: head }, ' – Tor 3')}`);
    await expect(second).resolves.toEqual({ text: 'Lager Süd – Tor 3' });
  });

  it('parses only the new items of a list that grows at its front, and keeps the held ones unchanged', async () => {
    const page = webView2Page();
    const whole = '{"count":2,"items":[{"n":1},{"n":0}]}';
    const listPlace = { list: 'items', listFrom: '{"count":2,"items":['.length, listTo: whole.length - 2 };
    let call = page.ipc.invoke('log');
    page.answer(`0 ${heldAnswer({ id: 1, units: whole.length, ...listPlace }, whole)}`);
    const first = (await call) as { items: Array<{ n: number }> };
    expect(first).toEqual({ count: 2, items: [{ n: 1 }, { n: 0 }] });
    // The caller changing its list changes nothing held.
    first.items.pop();

    // The change: the count and the new item; the held list follows as it was.
    const grown = '{"count":3,"items":[{"n":2},{"n":1},{"n":0}]}';
    const head = '{"count":'.length;
    const middle = '3,"items":[{"n":2},';
    const tailFrom = '{"count":2,"items":['.length;
    const list = { list: 'items', listFrom: tailFrom, listNewTo: grown.indexOf(',{"n":1}'), listTo: grown.length - 2 };
    call = page.ipc.invoke('log');
    page.answer(`1 ${heldAnswer({ id: 2, units: grown.length, base: 1, head, tailFrom, ...list }, middle)}`);
    const second = (await call) as { count: number; items: Array<{ n: number }> };
    expect(second).toEqual({ count: 3, items: [{ n: 2 }, { n: 1 }, { n: 0 }] });

    // The held list's text is not kept: a change that would take some of it is a failure.
    const third = '{"count":3,"items":[{"n":2},{"n":1},{"n":0}],"x":1}';
    const into = grown.indexOf('{"n":1}') + 3;
    call = outcome(page.ipc.invoke('log'));
    page.answer(`2 ${heldAnswer({ id: 3, units: third.length, base: 2, head: into, tailFrom: into }, '')}`);
    await expect(call).resolves.toEqual({ error: CHANNEL_BROKEN });
  });

  it('reads a long run of changes to a large answer as the answers themselves', async () => {
    // Large enough that the held text is kept in pieces; every kind of change the program sends:
    // a new item at the list's front, a change outside the list, an older item changed.
    const item = (n: number, state: string) => `{"n":${n},"state":"${state}","note":"${'x'.repeat(90)}"}`;
    const textOf = (mode: string, items: string[]) => {
      const before = `{"mode":"${mode}","items":[`;
      return { text: `${before}${items.join(',')}],"count":${items.length}}`, listFrom: before.length };
    };
    // As the program makes them: the head ends before the held list at the latest.
    const changeOf = (base: string, next: string, headAtMost: number) => {
      let head = 0;
      while (head < headAtMost && head < base.length && head < next.length && base[head] === next[head]) head += 1;
      let tail = 0;
      while (tail < Math.min(base.length, next.length) - head && base[base.length - 1 - tail] === next[next.length - 1 - tail]) {
        tail += 1;
      }
      return { head, tailFrom: base.length - tail, middle: next.slice(head, next.length - tail) };
    };

    const page = webKitPage(() => answers.shift()!);
    const answers: string[] = [];
    let items = Array.from({ length: 1500 }, (_, n) => item(1500 - n, 'queued'));
    let mode = 'idle';
    const placeOf = (listFrom: number, list: string[]) => ({ list: 'items', listFrom, listTo: listFrom + list.join(',').length });
    let { text: base, listFrom: baseListFrom } = textOf(mode, items);
    answers.push(heldAnswer({ id: 1, units: base.length, ...placeOf(baseListFrom, items) }, base));
    await expect(page.ipc.invoke('log')).resolves.toEqual(JSON.parse(base));

    for (let id = 2; id < 120; id += 1) {
      const kind = id % 3;
      const grown = kind === 0 ? [item(1500 + id, 'queued'), ...items] : [...items];
      if (kind === 1) mode = mode === 'idle' ? 'working' : 'idle';
      if (kind === 2) grown[(id * 37) % grown.length] = item(id, 'synced');
      const { text, listFrom } = textOf(mode, grown);
      const place = placeOf(listFrom, grown);
      if (kind === 2) {
        // An older item changed: the list no longer ends with the held one, so it comes whole.
        answers.push(heldAnswer({ id, units: text.length, ...place }, text));
      } else {
        const { head, tailFrom, middle } = changeOf(base, text, baseListFrom);
        const newTo = listFrom + grown.slice(0, grown.length - items.length).join(',').length;
        answers.push(heldAnswer({ id, units: text.length, base: id - 1, head, tailFrom, ...place, listNewTo: newTo }, middle));
      }
      await expect(page.ipc.invoke('log')).resolves.toEqual(JSON.parse(text));
      items = grown;
      base = text;
      baseListFrom = listFrom;
    }
  });

  it("holds a list's items as the caller keeps them, handing it only the ones it parsed", async () => {
    const page = webView2Page();
    const given: unknown[][] = [];
    const keeping = {
      list: 'items',
      items: (parsed: unknown[]) => {
        given.push(parsed);
        if (parsed.some((item) => (item as { n: number }).n < 0)) throw new Error('not an item');
        return parsed.map((item) => ({ kept: (item as { n: number }).n }));
      },
    };
    // Whole answers, small or held.
    let call = page.ipc.invoke('log', {}, undefined, keeping);
    page.answer('0 {"ok":true,"value":{"items":[{"n":7}],"other":[{"n":1}]}}');
    await expect(call).resolves.toEqual({ items: [{ kept: 7 }], other: [{ n: 1 }] });
    const whole = '{"count":2,"items":[{"n":1},{"n":0}]}';
    const tailFrom = '{"count":2,"items":['.length;
    call = page.ipc.invoke('log', {}, undefined, keeping);
    page.answer(`1 ${heldAnswer({ id: 1, units: whole.length, list: 'items', listFrom: tailFrom, listTo: whole.length - 2 }, whole)}`);
    const first = (await call) as { items: unknown[] };
    expect(first.items).toEqual([{ kept: 1 }, { kept: 0 }]);

    // A change: only its new item is handed over; the held ones come back as they were kept.
    const changeTo = (n: number, id: number) => {
      const grown = `{"count":3,"items":[{"n":${n}},{"n":1},{"n":0}]}`;
      const list = { list: 'items', listFrom: tailFrom, listNewTo: grown.indexOf(',{"n":1}'), listTo: grown.length - 2 };
      const head = '{"count":'.length;
      return heldAnswer({ id, units: grown.length, base: 1, head, tailFrom, ...list }, `3,"items":[{"n":${n}},`);
    };
    given.length = 0;
    call = page.ipc.invoke('log', {}, undefined, keeping);
    page.answer(`2 ${changeTo(-1, 2)}`);
    await expect(outcome(call)).resolves.toEqual({ error: new Error('not an item') });
    // Nothing of the refused answer is held: the next call still names the first.
    call = page.ipc.invoke('log', {}, undefined, keeping);
    expect(page.sent.at(-1)).toBe('3 {"command":"log","args":{},"holds":1}');
    page.answer(`3 ${changeTo(2, 3)}`);
    const second = (await call) as { items: unknown[] };
    expect(given).toEqual([[{ n: -1 }], [{ n: 2 }]]);
    expect(second.items).toEqual([{ kept: 2 }, { kept: 1 }, { kept: 0 }]);
    expect(second.items[1]).toBe(first.items[0]);
  });

  it('reads a list whose held items are broken as a channel failure', async () => {
    const page = webView2Page();
    const call = outcome(page.ipc.invoke('log'));
    // A list change with nothing held to take the old items from.
    page.answer(`0 ${heldAnswer({ id: 1, units: 2, list: 'items', listFrom: 0, listNewTo: 0, listTo: 0 }, '{}')}`);
    await expect(call).resolves.toEqual({ error: CHANNEL_BROKEN });
  });

  it('refuses a change against an answer the call did not name', async () => {
    const page = webView2Page();
    const call = outcome(page.ipc.invoke('history'));
    page.answer(`0 ${heldAnswer({ id: 2, units: 2, base: 1, head: 0, tailFrom: 0 }, '{}')}`);
    await expect(call).resolves.toEqual({ error: CHANNEL_BROKEN });
  });
});

describe('the command channel over WebKit', () => {
  it('keeps the same contract: values, refusal texts, and arguments that cannot be sent', async () => {
    const page = webKitPage((message) =>
      message.command === 'refuse' ? '{"ok":false,"error":"No."}' : JSON.stringify({ ok: true, value: message.args }),
    );
    await expect(outcome(page.ipc.invoke('echo', { n: 1 }))).resolves.toEqual({ value: { n: 1 } });
    await expect(outcome(page.ipc.invoke('refuse'))).resolves.toEqual({ error: 'No.' });
    await expect(outcome(page.ipc.invoke('echo', { big: 1n }))).resolves.toEqual({
      error: 'The arguments of echo cannot be sent as JSON.',
    });
    expect(page.sent).toHaveLength(2);
  });

  it('fetches a long answer from where its message says it waits, and fails as the channel when it cannot', async () => {
    const fetched: string[] = [];
    const waiting: Record<string, string> = { '/answer/1': '{"ok":true,"value":{"events":3}}' };
    const ipc = createPageChannel(
      webKitTransport(
        { postMessage: async (message) => (JSON.parse(message as string).command === 'small' ? '{"ok":true,"value":1}' : 'fetch:/answer/1') },
        {
          text: async (path) => {
            fetched.push(path);
            if (!(path in waiting)) throw new Error('404');
            const text = waiting[path]!;
            delete waiting[path];
            return text;
          },
          json: () => Promise.reject(new Error('not asked for')),
        },
      ),
    );
    await expect(ipc.invoke('small')).resolves.toBe(1);
    await expect(ipc.invoke('history')).resolves.toEqual({ events: 3 });
    await expect(outcome(ipc.invoke('history'))).resolves.toEqual({ error: CHANNEL_BROKEN });
    expect(fetched).toEqual(['/answer/1', '/answer/1']);
  });

  it('tells the early part of a long answer before it fetches the whole, and settles with the whole parsed', async () => {
    const whole = '{"mode":"working","items":[{"n":"3, ]"},{"n":2},{"n":1}],"count":3}';
    const early = whole.indexOf(',{"n":2}');
    const closing = whole.slice(whole.indexOf('],"count"'));
    const place = { list: 'items', listFrom: whole.indexOf('[') + 1, listTo: whole.indexOf('],"count"') };
    const header = (extra: Record<string, unknown>) => JSON.stringify({ ok: true, id: 1, units: whole.length, ...place, ...extra });
    // The next answer: a new item in front of the held list, as its change.
    const grown = '{"mode":"working","items":[{"n":4},{"n":"3, ]"},{"n":2},{"n":1}],"count":3}';
    const listFrom = place.listFrom;
    const listTo = grown.indexOf('],"count"');
    const change = heldAnswer(
      { id: 2, units: grown.length, base: 1, head: listFrom, tailFrom: listFrom, list: 'items', listFrom, listNewTo: listFrom + 7, listTo },
      '{"n":4},',
    );
    const run = async (head: string, split: number, keeping?: ListKeeping) => {
      const seen: string[] = [];
      const answers = ['fetch:/a,/b', change];
      const ipc = createPageChannel(
        webKitTransport(
          { postMessage: async () => answers.shift()! },
          {
            text: async (path) => {
              seen.push(`fetched ${path}`);
              return `${head}\n${whole.slice(0, split)}`;
            },
            // The whole is the answer's text alone.
            json: async (path) => {
              seen.push(`parsed ${path}`);
              return JSON.parse(whole);
            },
          },
        ),
      );
      const value = await ipc.invoke('log', {}, (first) => seen.push(`early ${JSON.stringify(first)}`), keeping);
      return { seen, value, next: await outcome(ipc.invoke('log')) };
    };

    const told = await run(header({ early, closing }), early);
    expect(told.seen).toEqual([
      'fetched /a',
      'early {"mode":"working","items":[{"n":"3, ]"}],"count":3}',
      'parsed /b',
    ]);
    expect(told.value).toEqual(JSON.parse(whole));
    // Held, though its text never came whole: the next answer reads as its change.
    expect(told.next).toEqual({ value: JSON.parse(grown) });
    // The early part's items are kept as the caller keeps any.
    const kept = await run(header({ early, closing }), early, { list: 'items', items: (items) => items.map(() => 'kept') });
    expect(kept.seen[1]).toBe('early {"mode":"working","items":["kept"],"count":3}');
    expect(kept.value).toEqual({ ...JSON.parse(whole), items: ['kept', 'kept', 'kept'] });
    // Without an early part, or with one that cannot be read, the whole answer alone tells.
    for (const extra of [{}, { early, closing: '],' }]) {
      const silent = await run(header(extra), early);
      expect(silent.seen).toEqual(['fetched /a', 'parsed /b']);
      expect(silent.value).toEqual(JSON.parse(whole));
    }
  });

  it('rejects with the channel text when the handler itself fails', async () => {
    const ipc = createPageChannel(webKitTransport({ postMessage: () => Promise.reject(new Error('gone')) }));
    await expect(outcome(ipc.invoke('echo'))).resolves.toEqual({ error: CHANNEL_BROKEN });
  });
});

describe('installing the channel', () => {
  it('cannot be replaced or changed by the page', () => {
    const window = {} as { tindlemarshIpc?: unknown };
    const channel = createPageChannel(webKitTransport({ postMessage: async () => '{"ok":true,"value":1}' }));
    installPageChannel(window, channel);
    expect(() => {
      window.tindlemarshIpc = {};
    }).toThrow(TypeError);
    expect(window.tindlemarshIpc).toBe(channel);
    expect(Object.isFrozen(channel)).toBe(true);
  });

  it('uses only what it took when it was made', async () => {
    const page = webView2Page();
    const { parse } = JSON;
    JSON.parse = () => ({ ok: true, value: 'forged' });
    try {
      const call = page.ipc.invoke('sync');
      page.answer('0 {"ok":true,"value":"real"}');
      await expect(call).resolves.toBe('real');
    } finally {
      JSON.parse = parse;
    }
  });
});
