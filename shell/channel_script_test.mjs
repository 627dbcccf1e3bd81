// The page's channel script as the program embeds it, in Node, against a double of each web view's
// messaging: the page's contract (window.tindlemarshIpc.invoke settling with the value or the
// refusal text) is the same whichever carries the messages, and the one script finds which one
// the page has. Usage: node channel_script_test.mjs <print_channel_script>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const printer = process.argv[2];
const embedded = execFileSync(printer, [], { encoding: 'utf8' });
const script = () => embedded;

// WebView2: messages go out through postMessage; answers come back as "message" events.
const webview2Page = () => {
  const sent = [];
  const listeners = [];
  const webview = {
    postMessage: (message) => sent.push(message),
    addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
  };
  const window = { chrome: { webview } };
  vm.runInNewContext(script(), { window, JSON, Promise, Object, Function, String, Array });
  const answer = (text) => listeners.forEach((listener) => listener({ data: text }));
  return { ipc: window.tindlemarshIpc, sent, answer, window };
};

// WebKit: each message's own promise carries its answer; a long one waits at the page's own
// origin, to be fetched once.
const webkitPage = (answerFor, waiting = {}) => {
  const fetched = [];
  const fetch = async (url) => {
    fetched.push(url);
    const text = waiting[url];
    delete waiting[url];
    return text === undefined ? new Response('', { status: 404 }) : new Response(text);
  };
  const sent = [];
  const handler = {
    postMessage: (message) => {
      sent.push(message);
      return Promise.resolve(answerFor(JSON.parse(message)));
    },
  };
  const window = { webkit: { messageHandlers: { tindlemarsh: handler } } };
  vm.runInNewContext(script(), { window, JSON, Promise, Object, Function, String, Array, fetch, Response });
  return { ipc: window.tindlemarshIpc, sent, fetched };
};

const outcome = (promise) =>
  promise.then(
    (value) => ({ value }),
    (error) => ({ error }),
  );

const tests = {
  async webview2AnswersSettleTheirOwnCallsInAnyOrder() {
    const page = webview2Page();
    const first = outcome(page.ipc.invoke('sync', { full: true }));
    const second = outcome(page.ipc.invoke('clock_in'));
    assert.deepEqual(page.sent, [
      '0 {"command":"sync","args":{"full":true},"holds":null}',
      '1 {"command":"clock_in","args":{},"holds":null}',
    ]);
    page.answer('1 {"ok":false,"error":"Clocked in already."}');
    page.answer('7 {"ok":true,"value":"nobody waits for this"}');
    page.answer(42);
    page.answer('0 {"ok":true,"value":{"sent":3}}');
    assert.deepEqual(await first, { value: { sent: 3 } });
    assert.deepEqual(await second, { error: 'Clocked in already.' });
  },

  async webview2ALargeAnswerIsHeldAndTheNextComesAsItsChange() {
    const page = webview2Page();
    const whole = '{"text":"Lager Süd"}';
    const first = page.ipc.invoke('history');
    page.answer(`0 {"ok":true,"id":1,"units":${whole.length}}\n${whole}`);
    assert.deepEqual(await first, { text: 'Lager Süd' });
    const second = page.ipc.invoke('history');
    assert.equal(page.sent[1], '1 {"command":"history","args":{},"holds":1}');
    const changed = '{"text":"Lager Süd – Tor 3"}';
    const head = whole.length - 2;
    page.answer(
      `1 {"ok":true,"id":2,"units":${changed.length},"base":1,"head":${head},"tailFrom":${head}}\n – Tor 3`,
    );
    assert.deepEqual(await second, { text: 'Lager Süd – Tor 3' });
  },

  async webview2ABrokenAnswerRejectsWithTheChannelText() {
    const page = webview2Page();
    const call = outcome(page.ipc.invoke('sync'));
    page.answer('0 not json');
    assert.deepEqual(await call, {
      error: 'The command channel of the desktop program did not answer.',
    });
  },

  async theChannelCannotBeReplaced() {
    const page = webview2Page();
    assert.throws(() => {
      'use strict';
      page.window.tindlemarshIpc = {};
    });
    assert.ok(Object.isFrozen(page.window.tindlemarshIpc));
  },

  async webkitKeepsItsContract() {
    const page = webkitPage((message) =>
      message.command === 'refuse'
        ? '{"ok":false,"error":"No."}'
        : JSON.stringify({ ok: true, value: message.args }),
    );
    assert.deepEqual(await outcome(page.ipc.invoke('echo', { n: 1 })), { value: { n: 1 } });
    assert.deepEqual(await outcome(page.ipc.invoke('refuse')), { error: 'No.' });
    assert.deepEqual(await outcome(page.ipc.invoke('echo', { big: 1n })), {
      error: 'The arguments of echo cannot be sent as JSON.',
    });
    assert.equal(page.sent.length, 2);
  },

  async webkitFetchesALongAnswerFromWhereItsMessageSays() {
    const waiting = { 'app://localhost/answer/7': '{"ok":true,"value":{"events":2}}' };
    const page = webkitPage(() => 'fetch:/answer/7', waiting);
    assert.deepEqual(await outcome(page.ipc.invoke('history')), { value: { events: 2 } });
    // Fetched once: asked again, it is gone, and the call fails as the channel.
    assert.deepEqual(await outcome(page.ipc.invoke('history')), {
      error: 'The command channel of the desktop program did not answer.',
    });
    assert.deepEqual(page.fetched, ['app://localhost/answer/7', 'app://localhost/answer/7']);
  },
};

let failed = 0;
for (const [name, test] of Object.entries(tests)) {
  try {
    await test();
    console.log(`ok ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAILED ${name}\n${error.stack}`);
  }
}
process.exit(failed === 0 ? 0 : 1);
