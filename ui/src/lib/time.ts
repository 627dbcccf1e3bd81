function twoDigits(value: number): string {
  return value < 10 ? `0${value}` : String(value);
}

/**
 * Time since `instant` as H:MM:SS with at least two digits per part. Hours do
 * not wrap. A missing or unreadable instant, or one after `now` (the clock
 * starts at 0 before its first tick), shows as 00:00:00.
 */
export function formatElapsed(instant: string | null | undefined, now: number): string {
  const since = instant == null ? NaN : Date.parse(instant);
  const elapsed = Number.isFinite(since) ? Math.max(0, Math.floor((now - since) / 1000)) : 0;
  const hours = Math.floor(elapsed / 3600);
  const minutes = Math.floor((elapsed % 3600) / 60);
  const seconds = elapsed % 60;
  return `${twoDigits(hours)}:${twoDigits(minutes)}:${twoDigits(seconds)}`;
}

let clockFormatter: Intl.DateTimeFormat | undefined;

/** Local time of day of an RFC 3339 instant, in the system's locale and zone. */
export function formatClockTime(instant: string): string {
  const at = Date.parse(instant);
  // A time the service sent in a form the platform cannot read is shown as sent.
  if (!Number.isFinite(at)) return instant;
  clockFormatter ??= new Intl.DateTimeFormat(undefined, {
    hour: 'numeric',
    minute: '2-digit',
    second: '2-digit',
  });
  return clockFormatter.format(at);
}
