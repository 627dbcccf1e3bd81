import type { CommandBridge } from './command-bridge';

/** What the preview starts with: empty, or the sample session that began yesterday. */
export type PreviewStart = 'empty' | 'session-since-yesterday';

/** The preview address's query that starts it with the sample session. */
export const SAMPLE_QUERY = 'sample=session-since-yesterday';

const PREVIEW = Symbol('preview');

/**
 * The in-memory back end, loaded on its first call. It is a chunk of its own so that the
 * program's window, where the native side always answers, never loads or parses it.
 */
export function lazyPreviewBackend(start: PreviewStart): CommandBridge {
  let loading: Promise<CommandBridge> | undefined;
  const backend = () =>
    (loading ??= Promise.all([import('./preview-backend'), import('./preview-sample')]).then(
      ([{ PreviewBackend }, { sessionSinceYesterday }]) =>
        start === 'session-since-yesterday'
          ? new PreviewBackend({ history: sessionSinceYesterday(new Date()) })
          : new PreviewBackend(),
    ));
  const bridge: CommandBridge & { [PREVIEW]: true } = {
    [PREVIEW]: true,
    getSnapshot: async () => (await backend()).getSnapshot(),
    recordEvent: async (input) => (await backend()).recordEvent(input),
    setNetworkMode: async (mode) => (await backend()).setNetworkMode(mode),
    runRecoverySimulation: async () => (await backend()).runRecoverySimulation(),
    syncWorkEvents: async () => (await backend()).syncWorkEvents(),
    getEnrollmentSnapshot: async () => (await backend()).getEnrollmentSnapshot(),
    enrollDevice: async (input) => (await backend()).enrollDevice(input),
    reportDeviceStatus: async () => (await backend()).reportDeviceStatus(),
    forgetEnrollment: async () => (await backend()).forgetEnrollment(),
    exportWorkerRecord: async () => (await backend()).exportWorkerRecord(),
    getAutostart: async () => (await backend()).getAutostart(),
    setAutostart: async (enabled) => (await backend()).setAutostart(enabled),
  };
  return bridge;
}

/** Whether `bridge` is the browser preview's. */
export function isPreviewBridge(bridge: CommandBridge): boolean {
  return PREVIEW in bridge;
}
