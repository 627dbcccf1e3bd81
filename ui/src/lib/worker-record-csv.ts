import type { QueuedEventView } from './types';

// The worker's own record as the program writes it: UTF-8 behind a byte-order mark (spreadsheets
// on Windows otherwise read the local code page), RFC 4180 cells, CRLF line ends, one row per
// event in sequence order.

const HEADER = [
  'Sequence',
  'Event ID',
  'Kind',
  'Occurred at (UTC)',
  'Occurred at (local)',
  'Work context',
  'Note',
  'Delivery state',
  'Attempt count',
  'Server status',
  'Review reasons',
  'Last error',
];

/** One cell: behind an apostrophe when a spreadsheet would run it as a formula, quoted when it must be. */
export function csvCell(text: string): string {
  const value = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  const quoted = /[",\r\n]/.test(value) || value.startsWith(' ') || value.endsWith(' ');
  return quoted ? `"${value.replaceAll('"', '""')}"` : value;
}

function row(cells: readonly string[]): string {
  return `${cells.map(csvCell).join(',')}\r\n`;
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** A stored UTC time in the PC's zone with its offset; a text that does not read stays as it is. */
export function localTimeText(utc: string): string {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/.test(utc)) return utc;
  const at = new Date(utc);
  if (Number.isNaN(at.getTime())) return utc;
  const east = -at.getTimezoneOffset();
  const sign = east < 0 ? '-' : '+';
  const offset = Math.abs(east);
  return (
    `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}T` +
    `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}.${pad(at.getMilliseconds(), 3)}` +
    `${sign}${pad(Math.floor(offset / 60))}:${pad(offset % 60)}`
  );
}

/** "tindlemarsh-record-2025-01-31.csv", dated by the PC's local calendar. */
export function recordFileName(now: Date): string {
  return `tindlemarsh-record-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.csv`;
}

export function workerRecordCsv(events: readonly QueuedEventView[]): string {
  const ordered = [...events].sort((a, b) => a.sequence - b.sequence);
  return (
    '\ufeff' +
    row(HEADER) +
    ordered
      .map((event) =>
        row([
          String(event.sequence),
          event.eventId,
          event.kind,
          event.occurredAt,
          localTimeText(event.occurredAt),
          event.workContext ?? '',
          event.note ?? '',
          event.lifecycle,
          String(event.attemptCount),
          event.serverStatus ?? '',
          event.serverReviewReasonCodes.join('; '),
          event.lastError ?? '',
        ]),
      )
      .join('')
  );
}
