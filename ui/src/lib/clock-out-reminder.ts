import type { WorkerRuntimeState } from './types';

/** A session open longer than this is most likely a forgotten clock-out. */
export const FORGOTTEN_CLOCK_OUT_AFTER = 12 * 60 * 60 * 1000;

export const clockOutReminderTexts = {
  title: 'Still clocked in?',
  stopWork: 'Stop work now',
  stillWorking: "I'm still working",
} as const;

/** "Mon 8:00 AM": weekday and time of day in the PC's locale and zone, as they are now. */
export function formatWeekdayTime(at: number): string {
  return new Intl.DateTimeFormat(undefined, { weekday: 'short', hour: 'numeric', minute: '2-digit' }).format(at);
}

/** "13 h 0 min": a length of time that cannot be read as a time of day beside one. */
export function formatDuration(milliseconds: number): string {
  const minutes = Math.max(0, Math.floor(milliseconds / 60_000));
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

/**
 * The reminder's body when the worker has been clocked in (working or on break) for more than
 * twelve hours by the page's clock; null otherwise.
 */
export function clockOutReminder(runtime: WorkerRuntimeState, now: number): string | null {
  if (runtime.mode === 'idle' || runtime.sessionStartedAt == null) return null;
  const since = Date.parse(runtime.sessionStartedAt);
  if (!Number.isFinite(since) || !(now - since > FORGOTTEN_CLOCK_OUT_AFTER)) return null;
  return (
    `You have been clocked in since ${formatWeekdayTime(since)} (${formatDuration(now - since)}). ` +
    'If you forgot to clock out, stop work now and add a note saying when you really left.'
  );
}
