import { useCallback, useEffect, useRef, useState } from 'react';
import { UnreadableAnswer } from '../bridge/answer-shape';
import type { CommandBridge } from '../bridge/command-bridge';
import type { Updater } from '../bridge/updater';
import { Notice } from '../components/ui/notice';
import { ProductMark } from '../components/ui/product-mark';
import { newEventId } from '../lib/event-id';
import { failureText } from '../lib/failure';
import { withKeptEvents } from '../lib/kept-events';
import { savedMessage } from '../lib/labels';
import type {
  DesktopEventKind,
  EnrollmentSnapshot,
  RecordWorkerEventInput,
  ShownSnapshot,
} from '../lib/types';
import { isConnected } from '../lib/types';
import { ActivityCard } from './activity-card';
import { ClockOutReminder } from './clock-out-reminder';
import { DisclosureCard } from './disclosure-card';
import { HeaderBadges } from './header-badges';
import { PairingCard } from './pairing-card';
import { SessionPanel } from './session-panel';
import { StartupCard } from './startup-card';
import { useExclusive, type FocusAfter } from './use-exclusive';
import { useHistoryViews } from './use-history-views';
import { usePairing } from './use-pairing';
import { useUpdateFlow } from './use-update-flow';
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
  // Back to work: the field the worker goes on with, so that Enter cannot start a second break.
  end_break: [SESSION_FIELD],
  worker_note: [NOTE_FIELD],
  stop_work: [SESSION_FIELD],
};

// When nothing more fitting is there: the session panel's first usable control.
const SESSION_FALLBACK = [SESSION_FIELD, '.session button'] as const;

export function WorkerScreen({ bridge, updater }: { bridge: CommandBridge; updater: Updater }) {
  const [snapshot, setShownSnapshot] = useState<ShownSnapshot | null>(null);
  // False while the screen shows the start's early snapshot, which holds only the newest events.
  const [complete, setComplete] = useState(true);
  // Counts the snapshots shown, so that a start's whole answer never replaces a newer one.
  const shownCount = useRef(0);
  // Unchanged events keep their objects: see kept-events.ts.
  const setSnapshot = useCallback((next: ShownSnapshot, whole = true) => {
    shownCount.current += 1;
    setComplete(whole);
    setShownSnapshot((previous) => withKeptEvents(previous, next));
  }, []);
  const [enrollment, setEnrollment] = useState<EnrollmentSnapshot | null>(null);
  const [workContextDraft, setWorkContextDraft] = useState('');
  const [noteDraft, setNoteDraft] = useState('');
  const [autostart, setAutostart] = useState(false);
  const [reminderDismissed, setReminderDismissed] = useState(false);
  const { busy, successMessage, errorMessage, setErrorMessage, run, moveFocus } = useExclusive(SESSION_FALLBACK);
  const pairing = usePairing(bridge, run, setEnrollment);
  const update = useUpdateFlow(bridge, updater, run, setEnrollment);

  useEffect(() => {
    let mounted = true;
    const timer = setTimeout(async () => {
      setErrorMessage(null);
      // A long history's snapshot is first drawn from its newest events, while the rest arrives.
      const received: { early?: ShownSnapshot } = {};
      let whole!: Promise<ShownSnapshot>;
      const first = new Promise<ShownSnapshot>((resolve, reject) => {
        whole = bridge.getSnapshot((early) => {
          received.early = early;
          resolve(early);
        });
        whole.then(resolve, reject);
      });
      try {
        // The switch stays off when its state cannot be had; pressing it then tells why.
        const [runtime, enrollmentSnapshot, autostartState] = await Promise.all([
          first,
          bridge.getEnrollmentSnapshot(),
          bridge.getAutostart().catch(() => null),
        ]);
        if (!mounted) return;
        const partial = runtime === received.early;
        setSnapshot(runtime, !partial);
        setEnrollment(enrollmentSnapshot);
        const context = runtime.runtime.workContext;
        if (context != null && context !== '') setWorkContextDraft(context);
        setAutostart(autostartState?.enabled === true);
        if (partial) {
          const shown = shownCount.current;
          const rest = await whole;
          if (mounted && shown === shownCount.current) setSnapshot(rest);
        }
      } catch (failure) {
        if (mounted) setErrorMessage(failureText(failure, () => STARTUP_FAILURE_TEXT));
      }
    }, 0);
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }, [bridge, setSnapshot, setErrorMessage]);

  /** Runs a queue action: its answer replaces the snapshot, and a failure shows the queue as it now is. */
  const runAction = useCallback(
    (operation: () => Promise<ShownSnapshot>, successText: string, focusAfter?: FocusAfter) =>
      run(
        {
          clears: 'both',
          run: async () => {
            setSnapshot(await operation());
            return successText;
          },
          afterFailure: async (failure) => {
            // An answer that could not be read is not asked for again: the screen keeps what it shows.
            if (failure instanceof UnreadableAnswer) return;
            setSnapshot(await bridge.getSnapshot());
          },
        },
        focusAfter,
      ),
    [bridge, run, setSnapshot],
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

  const exportRecord = useCallback(() => {
    void run(
      {
        clears: 'both',
        run: async () => {
          const outcome = await bridge.exportWorkerRecord();
          return outcome.saved && outcome.fileName != null ? exportSavedText(outcome.fileName) : null;
        },
      },
      () => ['[data-focus="export"]'],
    );
  }, [bridge, run]);

  const changeAutostart = useCallback(
    (enabled: boolean) => {
      void run(
        {
          clears: 'both',
          run: async () => {
            setAutostart((await bridge.setAutostart(enabled)).enabled);
            return null;
          },
        },
        () => ['#autostart'],
      );
    },
    [bridge, run],
  );

  const history = useHistoryViews(snapshot?.events, complete);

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
              <PairingCard enrollment={enrollment} busy={busy} pairing={pairing} update={update} />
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
