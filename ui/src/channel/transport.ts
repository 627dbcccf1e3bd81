/**
 * Told the start of a long answer, when it comes first on its own: the texts received so far, in
 * order. What it returns, when a promise, is waited for before the whole is fetched.
 */
export type AnswerProgress = (received: readonly string[]) => unknown;

/**
 * A long answer whose start came first: the texts of that start (the header line, then the early
 * part), and the whole answer as it was parsed while it was read, so that the page never holds
 * its text.
 */
export interface ParsedAnswer {
  readonly starts: readonly string[];
  readonly value: unknown;
}

/**
 * How the page's messages reach the program and its answers come back: each shell has its own,
 * but every one takes a message and the call's number and settles with the answer's text. One
 * that receives a long answer's start first tells `progress` of it and settles with a
 * ParsedAnswer.
 */
export type PageTransport = (message: string, call: number, progress?: AnswerProgress) => Promise<unknown>;

/** WebKit's script message handler: each message's own promise carries its answer. */
export interface WebKitMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

/** WebView2's messaging: messages go out, and answers arrive as "message" events of their own. */
export interface WebView2Messaging {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

/** Reads what the program keeps at `path` of the page's own origin: as text, or parsed as JSON. */
export interface AnswerFetch {
  text(path: string): Promise<string>;
  json(path: string): Promise<unknown>;
}

/** The page's own origin, where the program keeps long answers to be fetched once. */
function fetchFromPageOrigin(): AnswerFetch {
  const get = fetch;
  const call = Function.prototype.call;
  const text = call.bind(Response.prototype.text) as (response: Response) => Promise<string>;
  const json = call.bind(Response.prototype.json) as (response: Response) => Promise<unknown>;
  const ok = call.bind(Object.getOwnPropertyDescriptor(Response.prototype, 'ok')!.get!) as (response: Response) => boolean;
  const then = call.bind(Promise.prototype.then) as <T>(
    promise: Promise<Response>,
    onValue: (response: Response) => Promise<T>,
  ) => Promise<T>;
  const reject = Promise.reject.bind(Promise);
  const reading =
    <T>(read: (response: Response) => Promise<T>) =>
    (path: string) =>
      then(get(`app://localhost${path}`), (response) => (ok(response) ? read(response) : reject(path)));
  return Object.freeze({ text: reading(text), json: reading(json) });
}

/**
 * A long answer does not come in the message's own answer, which WebKit copies on its way: that
 * says "fetch:<path>", and the answer is fetched from there; "fetch:<path>,<path>" names its
 * start first, then the whole answer's text alone, which is parsed as it is read
 * (shell/fetched_answers.h).
 */
export function webKitTransport(handler: WebKitMessageHandler, fetchAnswer: AnswerFetch = fetchFromPageOrigin()): PageTransport {
  const { text: fetchText, json: fetchParsed } = fetchAnswer;
  const { freeze } = Object;
  const send = handler.postMessage.bind(handler);
  const then = Function.prototype.call.bind(Promise.prototype.then) as <T, R>(
    promise: Promise<T>,
    onValue: (value: T) => R | Promise<R>,
  ) => Promise<R>;
  const cut = Function.prototype.call.bind(String.prototype.slice) as (text: string, from: number, to?: number) => string;
  const split = Function.prototype.call.bind(String.prototype.split) as (text: string, by: string) => string[];
  const Settling = Promise;
  const prefix = 'fetch:';
  /**
   * The text at `paths`' one path; or the texts at all but the last, its start, each told to
   * `progress` first, and the answer at the last, parsed.
   */
  const fetchParts = (paths: string[], progress: AnswerProgress | undefined): Promise<string | ParsedAnswer> => {
    if (paths.length === 1) return fetchText(paths[0]!);
    const starts: string[] = [];
    const next = (): Promise<string | ParsedAnswer> =>
      starts.length === paths.length - 1
        ? then(fetchParsed(paths[starts.length]!), (value: unknown): ParsedAnswer => freeze({ starts, value }))
        : then(fetchText(paths[starts.length]!), (text: string) => {
            starts[starts.length] = text;
            const wait = progress === undefined ? undefined : progress(starts);
            return wait instanceof Settling ? then(wait, next) : next();
          });
    return next();
  };
  return (message, _call, progress) =>
    then(send(message), (answer: unknown) =>
      typeof answer === 'string' && cut(answer, 0, prefix.length) === prefix
        ? fetchParts(split(cut(answer, prefix.length), ','), progress)
        : answer,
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
