// Records exchanged with the native side. Member names and value spellings are
// the wire form; absent values arrive as null, never missing.

export type DesktopEventKind =
  | 'start_work'
  | 'stop_work'
  | 'switch_context'
  | 'start_break'
  | 'end_break'
  | 'worker_note';

export type RuntimeMode = 'idle' | 'working' | 'break';

export type EventLifecycle = 'queued' | 'held_offline' | 'syncing' | 'synced' | 'rejected';

export type NetworkMode = 'online' | 'offline';

export interface WorkerRuntimeState {
  mode: RuntimeMode;
  workContext: string | null;
  activeSince: string | null;
  sessionStartedAt: string | null;
}

export interface QueueCounts {
  total: number;
  pending: number;
  queued: number;
  heldOffline: number;
  syncing: number;
  synced: number;
  rejected: number;
}

export interface SyncMetadata {
  lastAttemptAt: string | null;
  lastSuccessfulSyncAt: string | null;
  lastFailureAt: string | null;
}

export interface NarrativeAttachmentPoint {
  sourceReferenceId: string;
  sourceClass: string;
  rawReferenceSchemaVersion: number;
  narrativeCapability: string;
}

export interface QueuedEventView {
  eventId: string;
  sequence: number;
  kind: DesktopEventKind;
  occurredAt: string;
  workContext: string | null;
  note: string | null;
  lifecycle: EventLifecycle;
  attemptCount: number;
  recoveryCount: number;
  lastTransitionAt: string;
  lastError: string | null;
  serverEventId: string | null;
  serverStatus: string | null;
  serverReceivedAt: string | null;
  serverReviewReasonCodes: string[];
  narrativeAttachment: NarrativeAttachmentPoint;
}

/** What the screen reads of a stored event: the members it shows or reckons with. */
export type ShownEvent = Pick<
  QueuedEventView,
  'eventId' | 'sequence' | 'kind' | 'occurredAt' | 'workContext' | 'note' | 'lifecycle' | 'lastError' | 'serverReviewReasonCodes'
>;

export interface RuntimeSnapshot {
  runtime: WorkerRuntimeState;
  networkMode: NetworkMode;
  queueCounts: QueueCounts;
  syncMetadata: SyncMetadata;
  /** Newest first. */
  events: QueuedEventView[];
  schemaVersion: number;
  storageMode: string;
  encryptionStatus: string;
  platform: string;
  narrativeCapability: string;
}

/** A runtime snapshot as the screen holds it: its events with only what the screen reads. */
export interface ShownSnapshot extends Omit<RuntimeSnapshot, 'events'> {
  /** Newest first. */
  events: ShownEvent[];
}

export interface DesktopPolicy {
  releaseChannel: string;
  rolloutPercentage: number;
  automaticUpdatesEnabled: boolean;
  targetVersion: string | null;
  minimumVersion: string | null;
  enforcementAfter: string | null;
  version: number;
  updatedAt: string | null;
}

export interface EnrollmentSnapshot {
  serviceConfigured: boolean;
  enrolled: boolean;
  deviceId: string | null;
  organizationId: string | null;
  workerLabel: string | null;
  platform: string;
  architecture: string;
  appVersion: string;
  enrolledAt: string | null;
  lastReportedAt: string | null;
  policy: DesktopPolicy | null;
  eligibleForTarget: boolean | null;
}

export interface RecordWorkerEventInput {
  eventId: string;
  kind: DesktopEventKind;
  workContext?: string | null;
  note?: string | null;
}

/** The answer of an export: the saved file's name, or that the worker cancelled. */
export interface ExportOutcome {
  saved: boolean;
  fileName: string | null;
}

/** Whether the program opens when the worker signs in. */
export interface AutostartState {
  enabled: boolean;
}

export interface EnrollDeviceInput {
  claimToken: string;
  workerLabel: string;
}

/** The storage mode the preview back end reports instead of the encrypted queue. */
export const PREVIEW_STORAGE_MODE = 'ephemeral_browser_preview';

/** The PC can deliver events only when this build knows a service and the PC is paired with it. */
export function isConnected(enrollment: EnrollmentSnapshot | null | undefined): boolean {
  return enrollment != null && enrollment.serviceConfigured && enrollment.enrolled;
}
