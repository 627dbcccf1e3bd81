import { afterEach, describe, expect, it, vi } from 'vitest';
import { csvCell, localTimeText, recordFileName, workerRecordCsv } from './worker-record-csv';
import type { QueuedEventView } from './types';

// Each case runs in a zone of its own: Node reads TZ afresh whenever it changes.
afterEach(() => {
  vi.unstubAllEnvs();
});

describe('csvCell', () => {
  it.each([
    ['plain', 'Dock 4', 'Dock 4'],
    ['comma', 'Dock 4, aisle 2', '"Dock 4, aisle 2"'],
    ['quotes', 'the "big" one', '"the ""big"" one"'],
    ['line break', 'a\nb', '"a\nb"'],
    ['leading space', ' Dock', '" Dock"'],
    ['formula', '=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    ['plus', '+1', "'+1"],
    ['minus', '-5 boxes', "'-5 boxes"],
    ['at', '@SUM(A1)', "'@SUM(A1)"],
    ['tab first', '\t=1', "'\t=1"],
    ['later sign', 'Dock =4', 'Dock =4'],
    ['UTF-8 kept', 'Bäckerei ☕', 'Bäckerei ☕'],
  ])('%s', (_case, text, cell) => {
    expect(csvCell(text)).toBe(cell);
  });
});

describe('localTimeText and recordFileName', () => {
  it.each([
    ['Europe/Berlin', '2025-01-31T08:15:00.250Z', '2025-01-31T09:15:00.250+01:00'],
    ['Europe/Berlin', '2025-07-01T22:30:00.000Z', '2025-07-02T00:30:00.000+02:00'],
    ['America/New_York', '2025-03-09T07:00:00.000Z', '2025-03-09T03:00:00.000-04:00'],
    ['Asia/Kolkata', '2025-01-31T20:00:00.000Z', '2025-02-01T01:30:00.000+05:30'],
    ['Europe/Berlin', 'not a time', 'not a time'],
  ])('%s %s', (zone, utc, text) => {
    vi.stubEnv('TZ', zone);
    expect(localTimeText(utc)).toBe(text);
  });

  it('dates the file by the local calendar', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    expect(recordFileName(new Date('2025-01-31T23:30:00.000Z'))).toBe('tindlemarsh-record-2025-02-01.csv');
  });
});

describe('workerRecordCsv', () => {
  it('writes one row per event, oldest first, with every stored detail', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const base = {
      attemptCount: 0,
      recoveryCount: 0,
      serverEventId: null,
      serverReceivedAt: null,
      narrativeAttachment: {},
    };
    const events = [
      {
        ...base,
        eventId: 'b',
        sequence: 2,
        kind: 'worker_note',
        occurredAt: '2025-01-31T09:30:00.500Z',
        workContext: 'Dock 4',
        note: 'Late, "again"',
        lifecycle: 'queued',
        attemptCount: 2,
        serverStatus: null,
        serverReviewReasonCodes: [],
        lastError: 'No network.',
      },
      {
        ...base,
        eventId: 'a',
        sequence: 1,
        kind: 'start_work',
        occurredAt: '2025-01-31T08:00:00.000Z',
        workContext: '=Dock 4',
        note: null,
        lifecycle: 'synced',
        attemptCount: 1,
        serverStatus: 'review_required',
        serverReviewReasonCodes: ['late_entry', 'manual_edit'],
        lastError: null,
      },
    ] as unknown as QueuedEventView[];
    expect(workerRecordCsv(events)).toBe(
      '\ufeffSequence,Event ID,Kind,Occurred at (UTC),Occurred at (local),Work context,Note,Delivery state,' +
        'Attempt count,Server status,Review reasons,Last error\r\n' +
        "1,a,start_work,2025-01-31T08:00:00.000Z,2025-01-31T09:00:00.000+01:00,'=Dock 4,,synced,1,review_required,late_entry; manual_edit,\r\n" +
        '2,b,worker_note,2025-01-31T09:30:00.500Z,2025-01-31T10:30:00.500+01:00,Dock 4,"Late, ""again""",queued,2,,,No network.\r\n',
    );
  });
});
