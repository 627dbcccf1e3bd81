import type { CommandBridge } from './command-bridge';
import { codePointLength, trimWhiteSpace } from '../lib/text';
import { recordFileName, workerRecordCsv } from '../lib/worker-record-csv';
import type {
  AutostartState,
  DesktopEventKind,
  EnrollDeviceInput,
  EnrollmentSnapshot,
  ExportOutcome,
  EventLifecycle,
  NetworkMode,
  QueueCounts,
  QueuedEventView,
  RecordWorkerEventInput,
  RuntimeMode,
  RuntimeSnapshot,
  WorkerRuntimeState,
} from '../lib/types';
import { PREVIEW_STORAGE_MODE } from '../lib/types';

// Stand-in for the native side when the page runs in a plain browser: the same
// worker rules over an in-memory list. Nothing is encrypted, stored or sent;
// a reload starts from empty.

export const WORK_CONTEXT_LIMIT = 160;
export const NOTE_LIMIT = 1000;

export const previewMessages = {
  contextRequired: 'Choose or enter the work context first.',
  contextTooLong: 'Keep the work context under 160 characters.',
  noteTooLong: 'Keep the optional note under 1,000 characters.',
  noteRequired: 'Enter a note first.',
  nothingToRecover: 'Add a queued event before testing recovery.',
  recovered: 'Recovered an interrupted hosted delivery. The event remains queued for an idempotent retry.',
  syncUnavailable: 'Hosted work-event sync is available only in an enrolled desktop build.',
  enrollUnavailable: 'Enrollment is available only in a configured desktop build.',
  notEnrolled: 'This browser preview is not enrolled.',
} as const;

export function notAllowedMessage(kind: DesktopEventKind, mode: RuntimeMode): string {
  return `${kind} is not allowed while the runtime is ${mode}.`;
}

const IDLE: WorkerRuntimeState = { mode: 'idle', workContext: null, activeSince: null, sessionStartedAt: null };

export const allowedEventKinds: Record<RuntimeMode, readonly DesktopEventKind[]> = {
  idle: ['start_work'],
  working: ['switch_context', 'start_break', 'stop_work', 'worker_note'],
  break: ['end_break', 'stop_work', 'worker_note'],
};

export function applyRuntimeEvent(
  state: WorkerRuntimeState,
  event: Pick<QueuedEventView, 'kind' | 'workContext' | 'occurredAt'>,
): WorkerRuntimeState {
  switch (event.kind) {
    case 'start_work':
      return { mode: 'working', workContext: event.workContext, activeSince: event.occurredAt, sessionStartedAt: event.occurredAt };
    case 'switch_context':
      return { ...state, mode: 'working', workContext: event.workContext, activeSince: event.occurredAt };
    case 'start_break':
      return { ...state, mode: 'break', activeSince: event.occurredAt };
    case 'end_break':
      return { ...state, mode: 'working', activeSince: event.occurredAt };
    case 'stop_work':
      return IDLE;
    case 'worker_note':
      return state;
  }
}

function normalized(text: string | null | undefined): string | null {
  if (text == null) return null;
  const trimmed = trimWhiteSpace(text);
  return trimmed === '' ? null : trimmed;
}

/** The first rule the input breaks in the given state, or null. */
export function validateWorkerEvent(state: WorkerRuntimeState, input: RecordWorkerEventInput): string | null {
  if (!allowedEventKinds[state.mode].includes(input.kind)) return notAllowedMessage(input.kind, state.mode);
  const workContext = normalized(input.workContext);
  const note = normalized(input.note);
  const needsContext = input.kind === 'start_work' || input.kind === 'switch_context';
  if (needsContext && workContext == null) return previewMessages.contextRequired;
  if (workContext != null && codePointLength(workContext) > WORK_CONTEXT_LIMIT) return previewMessages.contextTooLong;
  if (note != null && codePointLength(note) > NOTE_LIMIT) return previewMessages.noteTooLong;
  if (input.kind === 'worker_note' && note == null) return previewMessages.noteRequired;
  return null;
}

export function previewCounts(events: readonly QueuedEventView[]): QueueCounts {
  const counts: QueueCounts = { total: 0, pending: 0, queued: 0, heldOffline: 0, syncing: 0, synced: 0, rejected: 0 };
  const field: Record<EventLifecycle, keyof QueueCounts> = {
    queued: 'queued',
    held_offline: 'heldOffline',
    syncing: 'syncing',
    synced: 'synced',
    rejected: 'rejected',
  };
  for (const event of events) {
    counts.total += 1;
    counts[field[event.lifecycle]] += 1;
  }
  counts.pending = counts.queued + counts.heldOffline + counts.syncing;
  return counts;
}

export const previewEnrollment: Readonly<EnrollmentSnapshot> = Object.freeze({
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
});

function copyEvent(event: QueuedEventView): QueuedEventView {
  return {
    ...event,
    serverReviewReasonCodes: [...event.serverReviewReasonCodes],
    narrativeAttachment: { ...event.narrativeAttachment },
  };
}

/** An event the preview starts with, at a time of its own. */
export interface PreviewHistoryEntry extends Omit<RecordWorkerEventInput, 'eventId'> {
  at: Date;
}

export interface PreviewBackendOptions {
  /** Clock for recorded times; the real one unless a test fixes it. */
  now?: () => Date;
  /** Events recorded before the page asks for anything, by the same rules. */
  history?: readonly PreviewHistoryEntry[];
  /** Hands the exported record to the worker; the browser's download unless a test listens. */
  download?: (fileName: string, text: string) => void;
}

/** Saves a text file through the browser's download. */
export function browserDownload(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the content by the time the next task runs.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export class PreviewBackend implements CommandBridge {
  private readonly events: QueuedEventView[] = [];
  private networkMode: NetworkMode = 'online';
  private autostart = false;
  private readonly now: () => Date;
  private readonly download: (fileName: string, text: string) => void;

  constructor(options: PreviewBackendOptions = {}) {
    this.now = options.now ?? (() => new Date());
    this.download = options.download ?? browserDownload;
    for (const { at, ...fields } of options.history ?? []) {
      const refusal = this.append({ eventId: crypto.randomUUID(), ...fields }, at.toISOString());
      if (refusal != null) throw new Error(refusal);
    }
  }

  async getSnapshot(): Promise<RuntimeSnapshot> {
    return this.snapshot();
  }

  async recordEvent(input: RecordWorkerEventInput): Promise<RuntimeSnapshot> {
    // A retried call with an identifier already stored changes nothing and is
    // no failure, even when the state has moved on since the first call.
    if (this.events.some((event) => event.eventId === input.eventId)) return this.snapshot();
    const refusal = this.append(input, this.timestamp());
    if (refusal != null) throw new Error(refusal);
    return this.snapshot();
  }

  /** Checks and stores one event at `at`; the refusal's text, or null once stored. */
  private append(input: RecordWorkerEventInput, at: string): string | null {
    const state = this.runtime();
    const refusal = validateWorkerEvent(state, input);
    if (refusal != null) return refusal;

    // Only clocking in and switching take the typed context; every other kind
    // carries the context in force.
    const takesContext = input.kind === 'start_work' || input.kind === 'switch_context';
    const workContext = takesContext ? normalized(input.workContext) : state.workContext;
    this.events.push({
      eventId: input.eventId,
      sequence: this.events.length + 1,
      kind: input.kind,
      occurredAt: at,
      workContext,
      note: normalized(input.note),
      lifecycle: this.networkMode === 'offline' ? 'held_offline' : 'queued',
      attemptCount: 0,
      recoveryCount: 0,
      lastTransitionAt: at,
      lastError: null,
      serverEventId: null,
      serverStatus: null,
      serverReceivedAt: null,
      serverReviewReasonCodes: [],
      narrativeAttachment: {
        sourceReferenceId: input.eventId,
        sourceClass: 'worker_explicit_control',
        rawReferenceSchemaVersion: 1,
        narrativeCapability: 'future_not_implemented',
      },
    });
    return null;
  }

  async setNetworkMode(mode: NetworkMode): Promise<RuntimeSnapshot> {
    if (mode !== this.networkMode) {
      const at = this.timestamp();
      const [from, to]: [EventLifecycle, EventLifecycle] =
        mode === 'offline' ? ['queued', 'held_offline'] : ['held_offline', 'queued'];
      for (const event of this.events) {
        if (event.lifecycle === from) {
          event.lifecycle = to;
          event.lastTransitionAt = at;
        }
      }
      this.networkMode = mode;
    }
    return this.snapshot();
  }

  async runRecoverySimulation(): Promise<RuntimeSnapshot> {
    const waiting = this.events.find((event) => event.lifecycle === 'queued' || event.lifecycle === 'held_offline');
    if (waiting == null) throw new Error(previewMessages.nothingToRecover);
    waiting.lifecycle = this.networkMode === 'offline' ? 'held_offline' : 'queued';
    waiting.recoveryCount += 1;
    waiting.lastTransitionAt = this.timestamp();
    waiting.lastError = previewMessages.recovered;
    return this.snapshot();
  }

  async syncWorkEvents(): Promise<RuntimeSnapshot> {
    throw new Error(previewMessages.syncUnavailable);
  }

  async getEnrollmentSnapshot(): Promise<EnrollmentSnapshot> {
    return { ...previewEnrollment };
  }

  async enrollDevice(_input: EnrollDeviceInput): Promise<EnrollmentSnapshot> {
    throw new Error(previewMessages.enrollUnavailable);
  }

  async reportDeviceStatus(): Promise<EnrollmentSnapshot> {
    throw new Error(previewMessages.notEnrolled);
  }

  async forgetEnrollment(): Promise<EnrollmentSnapshot> {
    return { ...previewEnrollment };
  }

  /** The same CSV the program writes, handed over as a download. */
  async exportWorkerRecord(): Promise<ExportOutcome> {
    const fileName = recordFileName(this.now());
    this.download(fileName, workerRecordCsv(this.events));
    return { saved: true, fileName };
  }

  async getAutostart(): Promise<AutostartState> {
    return { enabled: this.autostart };
  }

  /** Kept in page memory only: a browser cannot open anything at sign-in. */
  async setAutostart(enabled: boolean): Promise<AutostartState> {
    this.autostart = enabled;
    return { enabled };
  }

  private runtime(): WorkerRuntimeState {
    return this.events.reduce(applyRuntimeEvent, IDLE);
  }

  private timestamp(): string {
    return this.now().toISOString();
  }

  private snapshot(): RuntimeSnapshot {
    return {
      runtime: { ...this.runtime() },
      networkMode: this.networkMode,
      queueCounts: previewCounts(this.events),
      syncMetadata: { lastAttemptAt: null, lastSuccessfulSyncAt: null, lastFailureAt: null },
      events: this.events.map(copyEvent).reverse(),
      schemaVersion: 2,
      storageMode: PREVIEW_STORAGE_MODE,
      encryptionStatus: 'not_applicable_ephemeral_preview',
      platform: 'browser-preview',
      narrativeCapability: 'future_not_implemented',
    };
  }
}
