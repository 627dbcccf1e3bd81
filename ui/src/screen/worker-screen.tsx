import { useCallback, useEffect, useRef, useState } from 'react';
import type { CommandBridge } from '../bridge/command-bridge';
import type { Updater } from '../bridge/updater';
import { Notice } from '../components/ui/notice';
import { ProductMark } from '../components/ui/product-mark';
import { newEventId } from '../lib/event-id';
import { failureAsText, failureText } from '../lib/failure';
import { withKeptEvents } from '../lib/kept-events';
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
import { ClockOutReminder } from './clock-out-reminder';
import { DisclosureCard } from './disclosure-card';
import { focusedControl, focusFirst, type FocusTarget } from './focus';
import { HeaderBadges } from './header-badges';
import { PairingCard } from './pairing-card';
import { SessionPanel } from './session-panel';
import { StartupCard } from './startup-card';
import { useHistoryViews } from './use-history-views';
import './worker-screen.css';

export const STARTUP_FAILURE_TEXT = 'The local runtime could not be opened.';
export const SYNCED_TEXT = 'Your time is synced.';

export const exportSavedText = (fileName: string) => `Your record was saved to ${fileName}.`;

const SESSION_FIELD = '#work-context';
const NOTE_FIELD = '#worker-note';
const buttonFor = (kind: DesktopEventKind) => `[data-kind="${kind}"]`;

// Where the focus goes after an event is saved: the field the worker goes on with, or the
// button that took the pressed one's place.
const focusAfterSaved: Record<DesktopEventKind, readonly string[]> = {
  start_work: [SESSION_FIELD],
  switch_context: [SESSION_FIELD],
  start_break: [buttonFor('end_break')],
  end_break: [buttonFor('start_break')],
  worker_note: [NOTE_FIELD],
  stop_work: [SESSION_FIELD],
};

// When nothing more fitting is there: the session panel's first usable control.
const SESSION_FALLBACK = [SESSION_FIELD, '.session button'] as const;

export function WorkerScreen({ bridge, updater }: { bridge: CommandBridge; updater: Updater }) {
  const [snapshot, setShownSnapshot] = useState<RuntimeSnapshot | null>(null);
  // Unchanged events keep their objects: see kept-events.ts.
  const setSnapshot = useCallback(
    (next: RuntimeSnapshot) => setShownSnapshot((previous) => withKeptEvents(previous, next)),
    [],
  );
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
  const [autostart, setAutostart] = useState(false);
  const [reminderDismissed, setReminderDismissed] = useState(false);
  // Where the focus goes once the running action has ended; see `moveFocus`.
  const pendingFocus = useRef<readonly FocusTarget[] | null>(null);
  const [focusRequests, setFocusRequests] = useState(0);
  // Two presses within one frame must still start only one action.
  const running = useRef(false);
  // The release the latest updater check returned, kept while the page lives.
  const [releases] = useState(() => new ReleaseKeeper(updater));

  useEffect(() => {
    let mounted = true;
    const timer = setTimeout(async () => {
      setErrorMessage(null);
      try {
        // The switch stays off when its state cannot be had; pressing it then tells why.
        const [runtime, enrollmentSnapshot, autostartState] = await Promise.all([
          bridge.getSnapshot(),
          bridge.getEnrollmentSnapshot(),
          bridge.getAutostart().catch(() => null),
        ]);
        if (!mounted) return;
        setSnapshot(runtime);
        setEnrollment(enrollmentSnapshot);
        const context = runtime.runtime.workContext;
        if (context != null && context !== '') setWorkContextDraft(context);
        setAutostart(autostartState?.enabled === true);
      } catch (failure) {
        if (mounted) setErrorMessage(failureText(failure, () => STARTUP_FAILURE_TEXT));
      }
    }, 0);
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }, [bridge, setSnapshot]);

  // Controls are disabled while an action runs, which takes the focus away; once it has ended
  // and the screen shows its outcome, the focus goes to the first target there and usable.
  useEffect(() => {
    if (busy || pendingFocus.current == null) return;
    const targets = pendingFocus.current;
    pendingFocus.current = null;
    focusFirst([...targets, ...SESSION_FALLBACK]);
  }, [busy, focusRequests]);

  const moveFocus = useCallback((targets: readonly FocusTarget[]) => {
    pendingFocus.current = targets;
    setFocusRequests((count) => count + 1);
  }, []);

  /**
   * Runs a queue action under the busy rule. The focus then returns to the control that had it
   * when that is still there and usable, else to the first of `focusTargets(succeeded)`.
   */
  const runAction = useCallback(
    async (
      operation: () => Promise<RuntimeSnapshot>,
      successText: string,
      focusTargets: (succeeded: boolean) => readonly FocusTarget[] = () => [],
    ): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      const focused = focusedControl();
      let succeeded = false;
      setBusy(true);
      setSuccessMessage(null);
      setErrorMessage(null);
      try {
        setSnapshot(await operation());
        setSuccessMessage(successText);
        succeeded = true;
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
        moveFocus([focused, ...focusTargets(succeeded)]);
        setBusy(false);
      }
    },
    [bridge, moveFocus, setSnapshot],
  );

  const record = useCallback(
    async (kind: DesktopEventKind) => {
      const input: RecordWorkerEventInput = { eventId: newEventId(), kind };
      if (kind === 'start_work' || kind === 'switch_context') input.workContext = workContextDraft;
      if (noteDraft !== '') input.note = noteDraft;
      const focusTargets = (saved: boolean) => (saved ? focusAfterSaved[kind] : [buttonFor(kind)]);
      if (await runAction(() => bridge.recordEvent(input), savedMessage(kind), focusTargets)) setNoteDraft('');
    },
    [bridge, runAction, workContextDraft, noteDraft],
  );

  const sync = useCallback(() => {
    void runAction(() => bridge.syncWorkEvents(), SYNCED_TEXT, () => ['[data-testid="event-list"]']);
  }, [bridge, runAction]);

  const stillWorking = useCallback(() => {
    setReminderDismissed(true);
    moveFocus([SESSION_FIELD]);
  }, [moveFocus]);

  /**
   * Runs one enrollment or update action under the busy rule. `work` returns
   * whether busy should end; an installation that succeeded keeps it, as the
   * program is about to start anew.
   */
  const exclusive = useCallback(
    async (work: () => Promise<boolean>, focusTargets: () => readonly FocusTarget[] = () => []) => {
      if (running.current) return;
      running.current = true;
      const focused = focusedControl();
      setBusy(true);
      let release = true;
      try {
        release = await work();
      } finally {
        if (release) {
          running.current = false;
          moveFocus([focused, ...focusTargets()]);
          setBusy(false);
        }
      }
    },
    [moveFocus],
  );

  const pair = useCallback(() => {
    // Once paired the form is gone: the card's first button takes the focus.
    const focusTargets = () => ['#claim-token', '[data-focus="check-updates"]'];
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
    }, focusTargets);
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
    }, () => ['#device-label', '[data-focus="check-updates"]']);
  }, [bridge, exclusive]);

  const exportRecord = useCallback(() => {
    void exclusive(async () => {
      setSuccessMessage(null);
      setErrorMessage(null);
      try {
        const outcome = await bridge.exportWorkerRecord();
        if (outcome.saved && outcome.fileName != null) setSuccessMessage(exportSavedText(outcome.fileName));
      } catch (failure) {
        setErrorMessage(failureAsText(failure));
      }
      return true;
    }, () => ['[data-focus="export"]']);
  }, [bridge, exclusive]);

  const changeAutostart = useCallback(
    (enabled: boolean) => {
      void exclusive(async () => {
        setSuccessMessage(null);
        setErrorMessage(null);
        try {
          setAutostart((await bridge.setAutostart(enabled)).enabled);
        } catch (failure) {
          setErrorMessage(failureAsText(failure));
        }
        return true;
      }, () => ['#autostart']);
    },
    [bridge, exclusive],
  );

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

  const history = useHistoryViews(snapshot?.events);

  if (snapshot == null || history == null) return <StartupCard errorMessage={errorMessage} />;

  const connected = isConnected(enrollment);
  return (
    <div className="screen">
      <header className="screen__header">
        <ProductMark />
        <HeaderBadges mode={snapshot.runtime.mode} storageMode={snapshot.storageMode} connected={connected} />
      </header>
      <main className="screen__main">
        {!reminderDismissed && (
          <ClockOutReminder
            runtime={snapshot.runtime}
            busy={busy}
            onStopWork={() => void record('stop_work')}
            onStillWorking={stillWorking}
          />
        )}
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
              history={history}
              workContextDraft={workContextDraft}
              noteDraft={noteDraft}
              busy={busy}
              onWorkContextChange={setWorkContextDraft}
              onNoteChange={setNoteDraft}
              onRecord={(kind) => void record(kind)}
            />
          </div>
          <div className="screen__column">
            <DisclosureCard
              busy={busy}
              autostart={autostart}
              onExport={exportRecord}
              onAutostartChange={changeAutostart}
            />
            <ActivityCard snapshot={snapshot} history={history} connected={connected} busy={busy} onSync={sync} />
          </div>
        </div>
      </main>
    </div>
  );
}
