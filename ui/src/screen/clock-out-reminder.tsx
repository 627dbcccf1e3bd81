import { Button } from '../components/ui/button';
import { Notice } from '../components/ui/notice';
import { clockOutReminder, clockOutReminderTexts } from '../lib/clock-out-reminder';
import type { WorkerRuntimeState } from '../lib/types';
import { useClockValue } from './use-clock';

export interface ClockOutReminderProps {
  runtime: WorkerRuntimeState;
  busy: boolean;
  onStopWork: () => void;
  onStillWorking: () => void;
}

/** Shown while a session has been open for more than twelve hours; records nothing by itself. */
export function ClockOutReminder({ runtime, busy, onStopWork, onStillWorking }: ClockOutReminderProps) {
  // Clocked in, it may appear at any second; off the clock it never shows.
  const body = useClockValue((now) => clockOutReminder(runtime, now), runtime.mode === 'idle' ? 'minute' : 'second');
  if (body == null) return null;
  return (
    <Notice tone="info" title={clockOutReminderTexts.title} className="reminder">
      <p>{body}</p>
      <div className="reminder__buttons">
        <Button size="sm" disabled={busy} onClick={onStopWork} data-focus="reminder-stop">
          {clockOutReminderTexts.stopWork}
        </Button>
        <Button size="sm" variant="secondary" disabled={busy} onClick={onStillWorking}>
          {clockOutReminderTexts.stillWorking}
        </Button>
      </div>
    </Notice>
  );
}
