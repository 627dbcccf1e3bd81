import { createRoot } from 'react-dom/client';
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import '../src/styles/tokens.css';
import '../src/styles/base.css';
import type { CommandBridge } from '../src/bridge/command-bridge';
import { PreviewBackend } from '../src/bridge/preview-backend';
import { enrollmentSnapshot } from '../src/lib/test-fixtures';
import type { RuntimeSnapshot, ShownSnapshot } from '../src/lib/types';
import { PreviewUpdater } from '../src/bridge/updater';
import { WorkerScreen } from '../src/screen/worker-screen';
import { sampleSnapshot } from './sample-history';

// Measures how long the screen takes to take in a new runtime snapshot and
// draw it: the time from the moment "Sync now" receives its answer to the end
// of the frame that shows it. The answer goes through the same path as in the
// program (runAction replacing the snapshot).

const enrollment = enrollmentSnapshot({ deviceId: null, organizationId: null, workerLabel: 'Bench PC', enrolledAt: null });

let pendingSync: ((snapshot: ShownSnapshot) => void) | undefined;
const preview = new PreviewBackend();
const bridge: CommandBridge = {
  ...Object.fromEntries(
    (Object.getOwnPropertyNames(PreviewBackend.prototype) as Array<keyof PreviewBackend>)
      .filter((name) => name !== ('constructor' as never))
      .map((name) => [name, (...args: never[]) => (preview[name] as (...inner: never[]) => unknown)(...args)]),
  ),
  getSnapshot: async (): Promise<ShownSnapshot> => sampleSnapshot(3, 'init'),
  getEnrollmentSnapshot: async () => enrollment,
  syncWorkEvents: () => new Promise<ShownSnapshot>((resolve) => (pendingSync = resolve)),
} as CommandBridge;

const nextFrameDrawn = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// A task yield without the clamping of nested timers.
const channel = new MessageChannel();
const yieldTask = () =>
  new Promise<void>((resolve) => {
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });

async function until(check: () => boolean): Promise<void> {
  while (!check()) await yieldTask();
}

function syncButton(): HTMLButtonElement {
  return Array.from(document.querySelectorAll('button')).find((button) => button.textContent === 'Sync now')!;
}

interface Timing {
  /** Answer received until the new list is in the document and laid out. */
  layoutMs: number;
  /** Answer received until the end of the frame that shows it. */
  frameMs: number;
}

/** One measured application of a snapshot; with `text` it is parsed first, as the command channel does. */
async function applyOnce(snapshot: RuntimeSnapshot, text: string | null): Promise<Timing> {
  await until(() => !syncButton().disabled);
  syncButton().click();
  await until(() => pendingSync != null);
  const deliver = pendingSync!;
  pendingSync = undefined;
  const started = performance.now();
  deliver(text == null ? snapshot : (JSON.parse(text) as RuntimeSnapshot));
  await until(() => document.querySelector('.activity__row')?.getAttribute('data-window-key') === snapshot.events[0]!.eventId);
  document.body.getBoundingClientRect();
  const laidOut = performance.now();
  await nextFrameDrawn();
  return { layoutMs: laidOut - started, frameMs: performance.now() - started };
}

export interface BenchFigures {
  events: number;
  drawnRows: number;
  objects: Timing[];
  parsed: Timing[];
}

async function run(count: number, rounds: number, warmup: number): Promise<BenchFigures> {
  // Four histories with different identifiers, used in turn (a, c, b, d, …), so
  // that every answer replaces every drawn row.
  const histories = ['a', 'b', 'c', 'd'].map((prefix) => sampleSnapshot(count, prefix));
  const texts = histories.map((snapshot) => JSON.stringify(snapshot));
  const objects: Timing[] = [];
  const parsed: Timing[] = [];
  for (let round = 0; round < warmup + rounds; round += 1) {
    const which = round % 2;
    const plain = await applyOnce(histories[which]!, null);
    const fromText = await applyOnce(histories[2 + which]!, texts[2 + which]!);
    if (round >= warmup) {
      objects.push(plain);
      parsed.push(fromText);
    }
  }
  return { events: count, drawnRows: document.querySelectorAll('.activity__row').length, objects, parsed };
}

declare global {
  interface Window {
    tindlemarshBench: { run: typeof run; ready: boolean };
  }
}

window.tindlemarshBench = { run, ready: false };
createRoot(document.getElementById('root')!).render(<WorkerScreen bridge={bridge} updater={new PreviewUpdater()} />);
until(() => document.querySelector('.activity__row') != null).then(() => {
  window.tindlemarshBench.ready = true;
});
