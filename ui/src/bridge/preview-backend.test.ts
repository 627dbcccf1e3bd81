import { describe, expect, it } from 'vitest';
import type { DesktopEventKind, RecordWorkerEventInput, RuntimeSnapshot } from '../lib/types';
import { PreviewBackend } from './preview-backend';

let counter = 0;
const nextId = () => `00000000-0000-4000-8000-${String(++counter).padStart(12, '0')}`;

/** A back end whose clock moves one minute per reading from 08:00 UTC. */
function backendWithClock() {
  let minute = 0;
  const backend = new PreviewBackend({ now: () => new Date(Date.UTC(2025, 0, 31, 8, minute++)) });
  return backend;
}

function input(kind: DesktopEventKind, extra: Partial<RecordWorkerEventInput> = {}): RecordWorkerEventInput {
  return { eventId: nextId(), kind, ...extra };
}

async function working(backend: PreviewBackend, context = 'Front desk') {
  return backend.recordEvent(input('start_work', { workContext: context }));
}

async function refusal(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error('expected a refusal');
    },
    (failure: unknown) => failure,
  );
}

describe('PreviewBackend worker rules', () => {
  const astral = '\u{1F600}';
  const cases: Array<{ name: string; setup: 'idle' | 'working' | 'break'; input: Omit<RecordWorkerEventInput, 'eventId'>; message: string | null }> = [
    { name: 'break while idle', setup: 'idle', input: { kind: 'start_break' }, message: 'start_break is not allowed while the runtime is idle.' },
    { name: 'note while idle', setup: 'idle', input: { kind: 'worker_note', note: 'hi' }, message: 'worker_note is not allowed while the runtime is idle.' },
    { name: 'second clock-in', setup: 'working', input: { kind: 'start_work', workContext: 'x'.repeat(200) }, message: 'start_work is not allowed while the runtime is working.' },
    { name: 'end break while working', setup: 'working', input: { kind: 'end_break' }, message: 'end_break is not allowed while the runtime is working.' },
    { name: 'switch while on break', setup: 'break', input: { kind: 'switch_context', workContext: 'Till' }, message: 'switch_context is not allowed while the runtime is break.' },
    { name: 'clock-in without context', setup: 'idle', input: { kind: 'start_work', workContext: '   ' }, message: 'Choose or enter the work context first.' },
    { name: 'clock-in with absent context', setup: 'idle', input: { kind: 'start_work' }, message: 'Choose or enter the work context first.' },
    { name: 'context of 160', setup: 'idle', input: { kind: 'start_work', workContext: 'c'.repeat(160) }, message: null },
    { name: 'context of 160 inside spaces', setup: 'idle', input: { kind: 'start_work', workContext: `  ${'c'.repeat(160)}\t` }, message: null },
    { name: 'context of 160 emoji', setup: 'idle', input: { kind: 'start_work', workContext: astral.repeat(160) }, message: null },
    { name: 'context of 161', setup: 'idle', input: { kind: 'start_work', workContext: 'c'.repeat(161) }, message: 'Keep the work context under 160 characters.' },
    { name: 'long context on a switch', setup: 'working', input: { kind: 'switch_context', workContext: 'c'.repeat(161) }, message: 'Keep the work context under 160 characters.' },
    { name: 'note of 1000', setup: 'working', input: { kind: 'worker_note', note: 'n'.repeat(1000) }, message: null },
    { name: 'note of 1001', setup: 'working', input: { kind: 'worker_note', note: 'n'.repeat(1001) }, message: 'Keep the optional note under 1,000 characters.' },
    { name: 'long note on a stop', setup: 'break', input: { kind: 'stop_work', note: 'n'.repeat(1001) }, message: 'Keep the optional note under 1,000 characters.' },
    { name: 'blank note', setup: 'working', input: { kind: 'worker_note', note: ' \n ' }, message: 'Enter a note first.' },
    { name: 'missing note', setup: 'break', input: { kind: 'worker_note' }, message: 'Enter a note first.' },
  ];

  it.each(cases)('$name', async ({ setup, input: fields, message }) => {
    const backend = backendWithClock();
    if (setup !== 'idle') await working(backend);
    if (setup === 'break') await backend.recordEvent(input('start_break'));
    const before = await backend.getSnapshot();

    const attempt = backend.recordEvent({ eventId: nextId(), ...fields });
    if (message == null) {
      const after = await attempt;
      expect(after.queueCounts.total).toBe(before.queueCounts.total + 1);
    } else {
      const failure = await refusal(attempt);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe(message);
      // A refusal changes nothing.
      expect(await backend.getSnapshot()).toEqual(before);
    }
  });
});

describe('PreviewBackend through a working day', () => {
  it('replays each event into the runtime and lists the events newest first', async () => {
    const backend = backendWithClock();
    const steps: Array<{ input: RecordWorkerEventInput; mode: string; context: string | null; activeSince: string | null }> = [
      { input: input('start_work', { workContext: '  Front desk ' }), mode: 'working', context: 'Front desk', activeSince: '2025-01-31T08:00:00.000Z' },
      { input: input('switch_context', { workContext: 'Stockroom' }), mode: 'working', context: 'Stockroom', activeSince: '2025-01-31T08:01:00.000Z' },
      { input: input('start_break', { note: 'Lunch' }), mode: 'break', context: 'Stockroom', activeSince: '2025-01-31T08:02:00.000Z' },
      { input: input('end_break'), mode: 'working', context: 'Stockroom', activeSince: '2025-01-31T08:03:00.000Z' },
      { input: input('worker_note', { note: 'Counted aisle 4' }), mode: 'working', context: 'Stockroom', activeSince: '2025-01-31T08:03:00.000Z' },
      { input: input('stop_work', { workContext: 'ignored' }), mode: 'idle', context: null, activeSince: null },
    ];
    let snapshot: RuntimeSnapshot | undefined;
    for (const step of steps) {
      snapshot = await backend.recordEvent(step.input);
      expect(snapshot.runtime).toMatchObject({ mode: step.mode, workContext: step.context, activeSince: step.activeSince });
      if (step.mode !== 'idle') expect(snapshot.runtime.sessionStartedAt).toBe('2025-01-31T08:00:00.000Z');
    }

    const events = snapshot!.events;
    expect(events.map((event) => event.sequence)).toEqual([6, 5, 4, 3, 2, 1]);
    expect(events.map((event) => event.kind)).toEqual(['stop_work', 'worker_note', 'end_break', 'start_break', 'switch_context', 'start_work']);
    // Kinds that carry no context of their own take the one in force.
    expect(events.map((event) => event.workContext)).toEqual(['Stockroom', 'Stockroom', 'Stockroom', 'Stockroom', 'Stockroom', 'Front desk']);
    expect(events.map((event) => event.note)).toEqual([null, 'Counted aisle 4', null, 'Lunch', null, null]);
    expect(events[5]).toMatchObject({
      lifecycle: 'queued',
      attemptCount: 0,
      recoveryCount: 0,
      occurredAt: '2025-01-31T08:00:00.000Z',
      lastTransitionAt: '2025-01-31T08:00:00.000Z',
      lastError: null,
      serverEventId: null,
      serverStatus: null,
      serverReceivedAt: null,
      serverReviewReasonCodes: [],
      narrativeAttachment: {
        sourceReferenceId: steps[0]!.input.eventId,
        sourceClass: 'worker_explicit_control',
        rawReferenceSchemaVersion: 1,
        narrativeCapability: 'future_not_implemented',
      },
    });
    expect(snapshot!.queueCounts).toEqual({ total: 6, pending: 6, queued: 6, heldOffline: 0, syncing: 0, synced: 0, rejected: 0 });
    expect(snapshot).toMatchObject({
      networkMode: 'online',
      syncMetadata: { lastAttemptAt: null, lastSuccessfulSyncAt: null, lastFailureAt: null },
      schemaVersion: 2,
      storageMode: 'ephemeral_browser_preview',
      encryptionStatus: 'not_applicable_ephemeral_preview',
      platform: 'browser-preview',
      narrativeCapability: 'future_not_implemented',
    });
  });

  it('stores a blank note on a non-note event as null', async () => {
    const backend = backendWithClock();
    const snapshot = await backend.recordEvent(input('start_work', { workContext: 'Till', note: '   ' }));
    expect(snapshot.events[0]!.note).toBeNull();
  });

  it('answers a retried event with the current snapshot, even once the state has moved on', async () => {
    const backend = backendWithClock();
    const clockIn = input('start_work', { workContext: 'Till' });
    await backend.recordEvent(clockIn);
    const again = await backend.recordEvent(clockIn);
    expect(again.queueCounts.total).toBe(1);
    expect(again.runtime.mode).toBe('working');
  });

  it('hands out copies, so a changed snapshot leaves the stored events alone', async () => {
    const backend = backendWithClock();
    const snapshot = await working(backend);
    snapshot.events[0]!.workContext = 'tampered';
    snapshot.events[0]!.serverReviewReasonCodes.push('x');
    const fresh = await backend.getSnapshot();
    expect(fresh.events[0]!.workContext).toBe('Front desk');
    expect(fresh.events[0]!.serverReviewReasonCodes).toEqual([]);
  });
});

describe('PreviewBackend network mode and recovery', () => {
  it('holds waiting events while offline and queues them again online', async () => {
    const backend = backendWithClock();
    await working(backend); // 08:00
    await backend.recordEvent(input('worker_note', { note: 'one' })); // 08:01

    const offline = await backend.setNetworkMode('offline'); // 08:02
    expect(offline.networkMode).toBe('offline');
    expect(offline.queueCounts).toMatchObject({ pending: 2, queued: 0, heldOffline: 2 });
    expect(offline.events.map((event) => event.lastTransitionAt)).toEqual(['2025-01-31T08:02:00.000Z', '2025-01-31T08:02:00.000Z']);

    const recorded = await backend.recordEvent(input('start_break')); // 08:03
    expect(recorded.events[0]!.lifecycle).toBe('held_offline');

    const unchanged = await backend.setNetworkMode('offline');
    expect(unchanged.events).toEqual(recorded.events);

    const online = await backend.setNetworkMode('online'); // 08:04
    expect(online.queueCounts).toMatchObject({ pending: 3, queued: 3, heldOffline: 0 });
    expect(new Set(online.events.map((event) => event.lastTransitionAt))).toEqual(new Set(['2025-01-31T08:04:00.000Z']));
  });

  it('refuses recovery with nothing waiting', async () => {
    const failure = await refusal(backendWithClock().runRecoverySimulation());
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Add a queued event before testing recovery.');
  });

  it('returns the oldest waiting event to the queue with a recovery note', async () => {
    const backend = backendWithClock();
    await working(backend);
    await backend.recordEvent(input('worker_note', { note: 'later' }));
    await backend.setNetworkMode('offline');

    const first = await backend.runRecoverySimulation();
    const oldest = first.events.at(-1)!;
    expect(oldest).toMatchObject({
      kind: 'start_work',
      lifecycle: 'held_offline',
      recoveryCount: 1,
      lastError: 'Recovered an interrupted hosted delivery. The event remains queued for an idempotent retry.',
    });
    expect(first.events[0]!.recoveryCount).toBe(0);

    await backend.setNetworkMode('online');
    const second = await backend.runRecoverySimulation();
    expect(second.events.at(-1)).toMatchObject({ lifecycle: 'queued', recoveryCount: 2 });
  });
});

describe('PreviewBackend pairing and sync', () => {
  const fixedEnrollment = {
    serviceConfigured: false,
    enrolled: false,
    deviceId: null,
    organizationId: null,
    workerLabel: null,
    platform: 'browser-preview',
    architecture: 'unknown',
    appVersion: '0.1.0',
    enrolledAt: null,
    lastReportedAt: null,
    policy: null,
    eligibleForTarget: null,
  };

  it('answers with the fixed unpaired enrollment', async () => {
    const backend = backendWithClock();
    expect(await backend.getEnrollmentSnapshot()).toEqual(fixedEnrollment);
    expect(await backend.forgetEnrollment()).toEqual(fixedEnrollment);
  });

  it.each([
    ['syncWorkEvents', (backend: PreviewBackend) => backend.syncWorkEvents(), 'Hosted work-event sync is available only in an enrolled desktop build.'],
    ['enrollDevice', (backend: PreviewBackend) => backend.enrollDevice({ claimToken: 'a'.repeat(64), workerLabel: 'Till' }), 'Enrollment is available only in a configured desktop build.'],
    ['reportDeviceStatus', (backend: PreviewBackend) => backend.reportDeviceStatus(), 'This browser preview is not enrolled.'],
  ])('refuses %s with an error object', async (_name, call, message) => {
    const backend = backendWithClock();
    await working(backend);
    const before = await backend.getSnapshot();
    const failure = await refusal(call(backend));
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
    expect(await backend.getSnapshot()).toEqual(before);
  });
});

describe('PreviewBackend own record, sign-in switch and sample history', () => {
  it('hands every event over as the same CSV the program writes, as a download', async () => {
    const downloads: Array<[string, string]> = [];
    const backend = new PreviewBackend({
      now: () => new Date(Date.UTC(2025, 0, 31, 8, 0)),
      download: (fileName, text) => downloads.push([fileName, text]),
    });
    await working(backend, '=Till');
    const snapshot = await backend.recordEvent(input('stop_work'));
    await expect(backend.exportWorkerRecord()).resolves.toEqual({ saved: true, fileName: expect.stringMatching(/^tindlemarsh-record-2025-01-3[01]\.csv$/) });
    expect(downloads).toHaveLength(1);
    const [fileName, text] = downloads[0]!;
    expect(fileName).toMatch(/^tindlemarsh-record-/);
    const lines = text.split('\r\n');
    expect(lines).toHaveLength(4);
    expect(lines[1]).toContain(`${snapshot.events[1]!.eventId},start_work,`);
    expect(lines[1]).toContain(",'=Till,");
    expect(lines[2]).toContain(`${snapshot.events[0]!.eventId},stop_work,`);
  });

  it('keeps the sign-in switch in page memory', async () => {
    const backend = new PreviewBackend();
    await expect(backend.getAutostart()).resolves.toEqual({ enabled: false });
    await expect(backend.setAutostart(true)).resolves.toEqual({ enabled: true });
    await expect(backend.getAutostart()).resolves.toEqual({ enabled: true });
  });

  it('starts from a history at its own times, by the same rules', async () => {
    const at = (hour: number) => new Date(Date.UTC(2025, 0, 30, hour));
    const backend = new PreviewBackend({
      history: [
        { kind: 'start_work', workContext: 'Stocktake', at: at(7) },
        { kind: 'start_break', at: at(12) },
      ],
    });
    const snapshot = await backend.getSnapshot();
    expect(snapshot.runtime).toEqual({ mode: 'break', workContext: 'Stocktake', activeSince: at(12).toISOString(), sessionStartedAt: at(7).toISOString() });
    expect(() => new PreviewBackend({ history: [{ kind: 'stop_work', at: at(7) }] })).toThrow('stop_work is not allowed while the runtime is idle.');
  });
});
