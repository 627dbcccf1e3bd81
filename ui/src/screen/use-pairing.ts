import { useCallback, useState } from 'react';
import type { CommandBridge } from '../bridge/command-bridge';
import { pairingTexts } from '../lib/pairing';
import { trimWhiteSpace } from '../lib/text';
import type { EnrollmentSnapshot } from '../lib/types';
import type { ExclusiveState } from './use-exclusive';

/** Pairing and unpairing this PC, with the unpair confirmation. */
export interface PairingFlow {
  confirmingUnpair: boolean;
  /** Pairs with the drafts as typed; true once paired. */
  pair(deviceName: string, pairingCode: string): Promise<boolean>;
  askUnpair(): void;
  cancelUnpair(): void;
  unpair(): void;
}

export function usePairing(
  bridge: CommandBridge,
  run: ExclusiveState['run'],
  setEnrollment: (snapshot: EnrollmentSnapshot) => void,
): PairingFlow {
  const [confirmingUnpair, setConfirmingUnpair] = useState(false);
  const pair = useCallback(
    (deviceName: string, pairingCode: string) =>
      run(
        {
          clears: 'both',
          run: async () => {
            setEnrollment(
              await bridge.enrollDevice({ claimToken: trimWhiteSpace(pairingCode), workerLabel: trimWhiteSpace(deviceName) }),
            );
            return pairingTexts.paired;
          },
        },
        // Once paired the form is gone: the card's first button takes the focus.
        () => ['#claim-token', '[data-focus="check-updates"]'],
      ),
    [bridge, run, setEnrollment],
  );
  const unpair = useCallback(() => {
    void run(
      {
        clears: 'both',
        run: async () => {
          setEnrollment(await bridge.forgetEnrollment());
          setConfirmingUnpair(false);
          return pairingTexts.unpaired;
        },
      },
      () => ['#device-label', '[data-focus="check-updates"]'],
    );
  }, [bridge, run, setEnrollment]);
  const askUnpair = useCallback(() => setConfirmingUnpair(true), []);
  const cancelUnpair = useCallback(() => setConfirmingUnpair(false), []);
  return { confirmingUnpair, pair, askUnpair, cancelUnpair, unpair };
}
