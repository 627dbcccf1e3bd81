import { describe, expect, it } from 'vitest';
import { CHANNEL_BROKEN, createPageChannel, installPageChannel } from './page-channel';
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
    let call = page.ipc.invoke('log');
    page.answer(`0 ${heldAnswer({ id: 1, units: whole.length, list: 'items' }, whole)}`);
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
