import { useCallback, useState } from 'react';
import type { CommandBridge } from '../bridge/command-bridge';
import type { Updater } from '../bridge/updater';
import { failureText } from '../lib/failure';
import type { EnrollmentSnapshot } from '../lib/types';
import { ReleaseKeeper, runUpdateCheck, updateTexts, type PendingUpdate } from '../lib/update-flow';
import type { ExclusiveState } from './use-exclusive';

/** The update check and the installation of what it found. */
export interface UpdateFlow {
  pendingUpdate: PendingUpdate | null;
  check(): void;
  install(): void;
}

export function useUpdateFlow(
  bridge: CommandBridge,
  updater: Updater,
  run: ExclusiveState['run'],
  setEnrollment: (snapshot: EnrollmentSnapshot) => void,
): UpdateFlow {
  const [pendingUpdate, setPendingUpdate] = useState<PendingUpdate | null>(null);
  // The release the latest updater check returned, kept while the page lives.
  const [releases] = useState(() => new ReleaseKeeper(updater));
  const check = useCallback(() => {
    void run({
      clears: 'both',
      run: async () => {
        setPendingUpdate(null);
        const outcome = await runUpdateCheck({
          reportDeviceStatus: () => bridge.reportDeviceStatus(),
          storeEnrollment: setEnrollment,
          checkForUpdate: () => releases.checkForUpdate(),
          now: () => Date.now(),
        });
        setPendingUpdate(outcome.pending);
        return outcome.message;
      },
      failureText: (failure) => failureText(failure, () => updateTexts.checkFailed),
    });
  }, [bridge, run, releases, setEnrollment]);
  const install = useCallback(() => {
    // The check's success notice stays while the installation runs.
    void run({
      clears: 'failure',
      run: async () => {
        await releases.installPendingUpdate();
        return null;
      },
      failureText: (failure) => failureText(failure, () => updateTexts.installFailed),
      keepsBusy: true,
    });
  }, [run, releases]);
  return { pendingUpdate, check, install };
}
