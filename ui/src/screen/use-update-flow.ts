import { useCallback, useState } from 'react';
import type { CommandBridge } from '../bridge/command-bridge';
import type { Updater } from '../bridge/updater';
import { failureText } from '../lib/failure';
import type { EnrollmentSnapshot } from '../lib/types';
import type { PendingUpdate, ReleaseKeeper } from '../lib/update-flow';
import { updateTexts } from '../lib/update-texts';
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
  // The release the latest updater check returned, kept while the page lives. The flow and the
  // rollout rules load when the worker first checks: few checks happen, and none at start.
  const [flow] = useState(() => {
    let loading: Promise<{ releases: ReleaseKeeper; runUpdateCheck: typeof import('../lib/update-flow').runUpdateCheck }>;
    return () =>
      (loading ??= import('../lib/update-flow').then(({ ReleaseKeeper, runUpdateCheck }) => ({
        releases: new ReleaseKeeper(updater),
        runUpdateCheck,
      })));
  });
  const check = useCallback(() => {
    void run({
      clears: 'both',
      run: async () => {
        setPendingUpdate(null);
        const { releases, runUpdateCheck } = await flow();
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
  }, [bridge, run, flow, setEnrollment]);
  const install = useCallback(() => {
    // The check's success notice stays while the installation runs.
    void run({
      clears: 'failure',
      run: async () => {
        await (await flow()).releases.installPendingUpdate();
        return null;
      },
      failureText: (failure) => failureText(failure, () => updateTexts.installFailed),
      keepsBusy: true,
    });
  }, [run, flow]);
  return { pendingUpdate, check, install };
}
