/**
 * How the page's messages reach the program and its answers come back: each shell has its own,
 * but every one takes a message and the call's number and settles with the answer's text.
 */
export type PageTransport = (message: string, call: number) => Promise<unknown>;

/** WebKit's script message handler: each message's own promise carries its answer. */
export interface WebKitMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

/** WebView2's messaging: messages go out, and answers arrive as "message" events of their own. */
export interface WebView2Messaging {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

/** Reads the text the program keeps at `path` of the page's own origin. */
export type AnswerFetch = (path: string) => Promise<string>;

/** The page's own origin, where the program keeps long answers to be fetched once. */
function fetchFromPageOrigin(): AnswerFetch {
  const get = fetch;
  const call = Function.prototype.call;
  const text = call.bind(Response.prototype.text) as (response: Response) => Promise<string>;
  const ok = call.bind(Object.getOwnPropertyDescriptor(Response.prototype, 'ok')!.get!) as (response: Response) => boolean;
  const then = call.bind(Promise.prototype.then) as (
    promise: Promise<Response>,
    onValue: (response: Response) => Promise<string>,
  ) => Promise<string>;
  const reject = Promise.reject.bind(Promise);
  return (path) => then(get(`app://localhost${path}`), (response) => (ok(response) ? text(response) : reject(path)));
}

/**
 * A long answer does not come in the message's own answer, which WebKit copies on its way: that
 * says "fetch:<path>", and the answer is fetched from there (shell/fetched_answers.h).
 */
export function webKitTransport(handler: WebKitMessageHandler, fetchAnswer: AnswerFetch = fetchFromPageOrigin()): PageTransport {
  const send = handler.postMessage.bind(handler);
  const then = Function.prototype.call.bind(Promise.prototype.then) as (
    promise: Promise<unknown>,
    onValue: (value: unknown) => unknown,
  ) => Promise<unknown>;
  const cut = Function.prototype.call.bind(String.prototype.slice) as (text: string, from: number, to?: number) => string;
  const prefix = 'fetch:';
  return (message) =>
    then(send(message), (answer) =>
      typeof answer === 'string' && cut(answer, 0, prefix.length) === prefix ? fetchAnswer(cut(answer, prefix.length)) : answer,
    );
}

/**
 * Each message goes out as "<call> <message>"; answers arrive as "<call> <answer>" and settle
 * the call of that number. Anything else that arrives is not an answer and is left alone.
 */
export function webView2Transport(webview: WebView2Messaging): PageTransport {
  const send = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const Settling = Promise;
  const cut = Function.prototype.call.bind(String.prototype.slice) as (text: string, from: number, to?: number) => string;
  const find = Function.prototype.call.bind(String.prototype.indexOf) as (text: string, what: string) => number;
  const waiting: Record<string, (text: string) => void> = Object.create(null);
  listen('message', (event) => {
    const text = event.data;
    if (typeof text !== 'string') return;
    const space = find(text, ' ');
    if (space < 1) return;
    const call = cut(text, 0, space);
    const settle = waiting[call];
    if (settle === undefined) return;
    delete waiting[call];
    settle(cut(text, space + 1));
  });
  return (message, call) =>
    new Settling((resolve) => {
      waiting[call] = resolve;
      try {
        send(`${call} ${message}`);
      } catch (error) {
        delete waiting[call];
        throw error;
      }
    });
}
