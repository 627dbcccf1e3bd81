import type { CommandBridge } from './command-bridge';
import { lazyOperations } from './lazy-operations';

/** What the preview starts with: empty, or the sample session that began yesterday. */
export type PreviewStart = 'empty' | 'session-since-yesterday';

/** The preview address's query that starts it with the sample session. */
export const SAMPLE_QUERY = 'sample=session-since-yesterday';

const PREVIEW = Symbol('preview');

// Every operation of the bridge, so that none can be left out.
const operations: Record<keyof CommandBridge, null> = {
  getSnapshot: null,
  recordEvent: null,
  setNetworkMode: null,
  runRecoverySimulation: null,
  syncWorkEvents: null,
  getEnrollmentSnapshot: null,
  enrollDevice: null,
  reportDeviceStatus: null,
  forgetEnrollment: null,
  exportWorkerRecord: null,
  getAutostart: null,
  setAutostart: null,
};

/**
 * The in-memory back end, loaded on its first call. It is a chunk of its own so that the
 * program's window, where the native side always answers, never loads or parses it.
 */
export function lazyPreviewBackend(start: PreviewStart): CommandBridge {
  // Every operation waits for the back end, then asks it the same.
  const bridge = lazyOperations(operations, () =>
    Promise.all([import('./preview-backend'), import('./preview-sample')]).then(
      ([{ PreviewBackend }, { sessionSinceYesterday }]): CommandBridge =>
        start === 'session-since-yesterday'
          ? new PreviewBackend({ history: sessionSinceYesterday(new Date()) })
          : new PreviewBackend(),
    ),
  );
  Object.defineProperty(bridge, PREVIEW, { value: true });
  return bridge;
}

/** Whether `bridge` is the browser preview's. */
export function isPreviewBridge(bridge: CommandBridge): boolean {
  return PREVIEW in bridge;
}
