import type { ListKeeping, TindlemarshIpc } from '../channel/page-channel';
import type { ShownSnapshot } from '../lib/types';
import type { CommandBridge } from './command-bridge';
import {
  readAutostartState,
  readEnrollmentSnapshot,
  readEventList,
  readExportOutcome,
  readRuntimeSnapshot,
} from './answer-shape';

/**
 * The command channel the program's shell defines, frozen, before any page script runs: its page
 * half is ../channel.
 */
export type { TindlemarshIpc };

/** A snapshot's events are checked as they are parsed and held in the screen's own form. */
const eventKeeping: ListKeeping = Object.freeze({ list: 'events', items: readEventList });

declare global {
  interface Window {
    tindlemarshIpc?: TindlemarshIpc;
  }
}

/** The user timing mark of the latest answer's arrival, read by the window benchmark. */
export const ANSWER_MARK = 'tindlemarsh:answer';

function markAnswer() {
  // Only the latest is kept: a long-running page gathers none.
  performance.clearMarks(ANSWER_MARK);
  performance.mark(ANSWER_MARK);
}

export function createNativeBridge(ipc: TindlemarshIpc): CommandBridge {
  // A shell that throws instead of rejecting still ends in a rejected promise.
  const call = (
    command: string,
    args: Record<string, unknown>,
    early?: (first: unknown) => void,
    keeping?: ListKeeping,
  ) =>
    new Promise<unknown>((resolve) => resolve(ipc.invoke(command, args, early, keeping))).then((value) => {
      markAnswer();
      return value;
    });
  // Every answer is checked before the screen sees it; an early part that cannot be read is
  // passed over, and the whole answer is checked as always.
  const runtime = (command: string, args: Record<string, unknown> = {}, early?: (first: ShownSnapshot) => void) =>
    call(
      command,
      args,
      early &&
        ((first) => {
          let snapshot: ShownSnapshot;
          try {
            snapshot = readRuntimeSnapshot(first);
          } catch {
            return;
          }
          early(snapshot);
        }),
      eventKeeping,
    ).then(readRuntimeSnapshot);
  const enrollment = (command: string, args: Record<string, unknown> = {}) =>
    call(command, args).then(readEnrollmentSnapshot);

  return {
    getSnapshot: (early) => runtime('get_runtime_snapshot', {}, early),
    recordEvent: (input) => runtime('record_worker_event', { input }),
    setNetworkMode: (mode) => runtime('set_network_mode', { mode }),
    runRecoverySimulation: () => runtime('run_recovery_simulation'),
    syncWorkEvents: () => runtime('sync_worker_events'),
    getEnrollmentSnapshot: () => enrollment('get_enrollment_snapshot'),
    enrollDevice: (input) => enrollment('enroll_desktop_device', { input }),
    reportDeviceStatus: () => enrollment('report_desktop_device_status'),
    forgetEnrollment: () => enrollment('forget_desktop_enrollment'),
    exportWorkerRecord: () => call('export_worker_record', {}).then(readExportOutcome),
    getAutostart: () => call('get_autostart', {}).then(readAutostartState),
    setAutostart: (enabled) => call('set_autostart', { enabled }).then(readAutostartState),
  };
}

/**
 * The page was served by the program but its command channel is missing: a
 * broken shell. Every call fails, so the screen shows its start-up failure
 * instead of quietly keeping the worker's time in page memory.
 */
export const missingShellIpc: TindlemarshIpc = {
  invoke: () => Promise.reject('The command channel of the desktop program is missing.'),
};
