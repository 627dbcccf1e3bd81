import { useCallback, useEffect, useRef, useState } from 'react';
import type { CommandBridge } from '../bridge/command-bridge';
import type { Updater } from '../bridge/updater';
import { Notice } from '../components/ui/notice';
import { ProductMark } from '../components/ui/product-mark';
import { newEventId } from '../lib/event-id';
import { failureAsText, failureText } from '../lib/failure';
import { savedMessage } from '../lib/labels';
import { pairingTexts } from '../lib/pairing';
import { trimWhiteSpace } from '../lib/text';
import type {
  DesktopEventKind,
  EnrollmentSnapshot,
  RecordWorkerEventInput,
  RuntimeSnapshot,
} from '../lib/types';
import { isConnected } from '../lib/types';
import { ReleaseKeeper, runUpdateCheck, updateTexts, type PendingUpdate } from '../lib/update-flow';
import { ActivityCard } from './activity-card';
import { DisclosureCard } from './disclosure-card';
import { HeaderBadges } from './header-badges';
import { PairingCard } from './pairing-card';
import { SessionPanel } from './session-panel';
import { StartupCard } from './startup-card';
import './worker-screen.css';

export const STARTUP_FAILURE_TEXT = 'The local runtime could not be opened.';
export const SYNCED_TEXT = 'Your time is synced.';

export function WorkerScreen({ bridge, updater }: { bridge: CommandBridge; updater: Updater }) {
  const [snapshot, setSnapshot] = useState<RuntimeSnapshot | null>(null);
  const [enrollment, setEnrollment] = useState<EnrollmentSnapshot | null>(null);
  const [workContextDraft, setWorkContextDraft] = useState('');
  const [noteDraft, setNoteDraft] = useState('');
  const [deviceNameDraft, setDeviceNameDraft] = useState('');
  const [pairingCodeDraft, setPairingCodeDraft] = useState('');
  const [confirmingUnpair, setConfirmingUnpair] = useState(false);
  const [pendingUpdate, setPendingUpdate] = useState<PendingUpdate | null>(null);
  const [busy, setBusy] = useState(false);
  const [successMessage, setSuccessMessage] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  // Two presses within one frame must still start only one action.
  const running = useRef(false);
  // The release the latest updater check returned, kept while the page lives.
  const [releases] = useState(() => new ReleaseKeeper(updater));

  useEffect(() => {
    let mounted = true;
    const timer = setTimeout(async () => {
      setErrorMessage(null);
      try {
        const [runtime, enrollmentSnapshot] = await Promise.all([bridge.getSnapshot(), bridge.getEnrollmentSnapshot()]);
        if (!mounted) return;
        setSnapshot(runtime);
        setEnrollment(enrollmentSnapshot);
        const context = runtime.runtime.workContext;
        if (context != null && context !== '') setWorkContextDraft(context);
      } catch (failure) {
        if (mounted) setErrorMessage(failureText(failure, () => STARTUP_FAILURE_TEXT));
      }
    }, 0);
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }, [bridge]);

  const runAction = useCallback(
    async (operation: () => Promise<RuntimeSnapshot>, successText: string): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      setSuccessMessage(null);
      setErrorMessage(null);
      try {
        setSnapshot(await operation());
        setSuccessMessage(successText);
        return true;
      } catch (failure) {
        // Show the queue as it now is; a failing refresh changes nothing more.
        try {
          setSnapshot(await bridge.getSnapshot());
        } catch {
          /* the failure notice below says what went wrong */
        }
        setErrorMessage(failureAsText(failure));
        return false;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [bridge],
  );

  const record = useCallback(
    async (kind: DesktopEventKind) => {
      const input: RecordWorkerEventInput = { eventId: newEventId(), kind };
      if (kind === 'start_work' || kind === 'switch_context') input.workContext = workContextDraft;
      if (noteDraft !== '') input.note = noteDraft;
      if (await runAction(() => bridge.recordEvent(input), savedMessage(kind))) setNoteDraft('');
    },
    [bridge, runAction, workContextDraft, noteDraft],
  );

  const sync = useCallback(() => {
    void runAction(() => bridge.syncWorkEvents(), SYNCED_TEXT);
  }, [bridge, runAction]);

  /**
   * Runs one enrollment or update action under the busy rule. `work` returns
   * whether busy should end; an installation that succeeded keeps it, as the
   * program is about to start anew.
   */
  const exclusive = useCallback(async (work: () => Promise<boolean>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    let release = true;
    try {
      release = await work();
    } finally {
      if (release) {
        running.current = false;
        setBusy(false);
      }
    }
  }, []);

  const pair = useCallback(() => {
    void exclusive(async () => {
      setSuccessMessage(null);
      setErrorMessage(null);
      try {
        setEnrollment(
          await bridge.enrollDevice({
            claimToken: trimWhiteSpace(pairingCodeDraft),
            workerLabel: trimWhiteSpace(deviceNameDraft),
          }),
        );
        setPairingCodeDraft('');
        setSuccessMessage(pairingTexts.paired);
      } catch (failure) {
        setErrorMessage(failureAsText(failure));
      }
      return true;
    });
  }, [bridge, exclusive, pairingCodeDraft, deviceNameDraft]);

  const unpair = useCallback(() => {
    void exclusive(async () => {
      setSuccessMessage(null);
      setErrorMessage(null);
      try {
        setEnrollment(await bridge.forgetEnrollment());
        setConfirmingUnpair(false);
        setSuccessMessage(pairingTexts.unpaired);
      } catch (failure) {
        setErrorMessage(failureAsText(failure));
      }
      return true;
    });
  }, [bridge, exclusive]);

  const checkForUpdates = useCallback(() => {
    void exclusive(async () => {
      setSuccessMessage(null);
      setErrorMessage(null);
      setPendingUpdate(null);
      try {
        const outcome = await runUpdateCheck({
          reportDeviceStatus: () => bridge.reportDeviceStatus(),
          storeEnrollment: setEnrollment,
          checkForUpdate: () => releases.checkForUpdate(),
          now: () => Date.now(),
        });
        setPendingUpdate(outcome.pending);
        setSuccessMessage(outcome.message);
      } catch (failure) {
        setErrorMessage(failureText(failure, () => updateTexts.checkFailed));
      }
      return true;
    });
  }, [bridge, exclusive, releases]);

  const installUpdate = useCallback(() => {
    void exclusive(async () => {
      // The check's success notice stays while the installation runs.
      setErrorMessage(null);
      try {
        await releases.installPendingUpdate();
        return false;
      } catch (failure) {
        setErrorMessage(failureText(failure, () => updateTexts.installFailed));
        return true;
      }
    });
  }, [exclusive, releases]);

  if (snapshot == null) return <StartupCard errorMessage={errorMessage} />;

  const connected = isConnected(enrollment);
  return (
    <div className="screen">
      <header className="screen__header">
        <ProductMark />
        <HeaderBadges mode={snapshot.runtime.mode} storageMode={snapshot.storageMode} connected={connected} />
      </header>
      <main className="screen__main">
        {errorMessage != null && (
          <Notice tone="danger" title="That didn't work">
            {errorMessage}
          </Notice>
        )}
        {successMessage != null && (
          <Notice tone="success" title="Done">
            {successMessage}
          </Notice>
        )}
        <div className="screen__grid">
          <div className="screen__column">
            {enrollment != null && (
              <PairingCard
                enrollment={enrollment}
                deviceName={deviceNameDraft}
                pairingCode={pairingCodeDraft}
                confirmingUnpair={confirmingUnpair}
                pendingUpdate={pendingUpdate}
                busy={busy}
                onDeviceNameChange={setDeviceNameDraft}
                onPairingCodeChange={setPairingCodeDraft}
                onPair={pair}
                onAskUnpair={() => setConfirmingUnpair(true)}
                onCancelUnpair={() => setConfirmingUnpair(false)}
                onUnpair={unpair}
                onCheckForUpdates={checkForUpdates}
                onInstallUpdate={installUpdate}
              />
            )}
            <SessionPanel
              runtime={snapshot.runtime}
              workContextDraft={workContextDraft}
              noteDraft={noteDraft}
              busy={busy}
              onWorkContextChange={setWorkContextDraft}
              onNoteChange={setNoteDraft}
              onRecord={(kind) => void record(kind)}
            />
          </div>
          <div className="screen__column">
            <DisclosureCard />
            <ActivityCard snapshot={snapshot} connected={connected} busy={busy} onSync={sync} />
          </div>
        </div>
      </main>
    </div>
  );
}
