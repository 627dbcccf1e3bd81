import type { CommandBridge } from './command-bridge';
import { lazyOperations, operationNames } from './lazy-operations';

// Every operation of the bridge: leaving one out does not compile.
const operations = operationNames<CommandBridge>()([
  'getSnapshot',
  'recordEvent',
  'setNetworkMode',
  'runRecoverySimulation',
  'syncWorkEvents',
  'getEnrollmentSnapshot',
  'enrollDevice',
  'reportDeviceStatus',
  'forgetEnrollment',
  'exportWorkerRecord',
  'getAutostart',
  'setAutostart',
]);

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
