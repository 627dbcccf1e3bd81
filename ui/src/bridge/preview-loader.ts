import type { CommandBridge } from './command-bridge';
import { lazyOperations } from './lazy-operations';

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
 * program's window, where the native side always answers, never loads or parses it. The
 * address's query `search` may ask it to start with a sample session (preview-sample.ts).
 */
export function lazyPreviewBackend(search: string | undefined): CommandBridge {
  // Every operation waits for the back end, then asks it the same.
  return lazyOperations(operations, () =>
    Promise.all([import('./preview-backend'), import('./preview-sample')]).then(
      ([{ PreviewBackend }, { startingHistory }]): CommandBridge =>
        new PreviewBackend({ history: startingHistory(search, new Date()) }),
    ),
  );
}
