import type {
  AutostartState,
  EnrollmentSnapshot,
  ExportOutcome,
  QueuedEventView,
  RuntimeSnapshot,
} from '../lib/types';

/**
 * An answer of the native side that is not the record the screen expects. The screen keeps what
 * it showed and asks nothing again on its own: another answer of the same program would be no
 * better.
 */
export class UnreadableAnswer extends Error {
  constructor(readonly problem: string) {
    super(`The desktop program's answer could not be read: ${problem}.`);
    this.name = 'UnreadableAnswer';
  }
}

// Each check throws the first problem it finds, naming where it is.
type Check = (value: unknown, path: string) => void;

const fail = (path: string, what: string): never => {
  throw new UnreadableAnswer(`${path} ${what}`);
};

const ROOT = 'the answer';
const member = (path: string, name: string) => (path === ROOT ? name : `${path}.${name}`);

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text: Check = (value, path) => {
  if (typeof value !== 'string') fail(path, 'is not a text');
};
const maybeText: Check = (value, path) => {
  if (value !== null && typeof value !== 'string') fail(path, 'is neither a text nor null');
};
const flag: Check = (value, path) => {
  if (typeof value !== 'boolean') fail(path, 'is not true or false');
};
const maybeFlag: Check = (value, path) => {
  if (value !== null && typeof value !== 'boolean') fail(path, 'is neither true, false nor null');
};
const count: Check = (value, path) => {
  if (!Number.isSafeInteger(value) || (value as number) < 0) fail(path, 'is not a whole number of at least 0');
};
const oneOf =
  (...names: readonly string[]): Check =>
  (value, path) => {
    if (typeof value !== 'string' || !names.includes(value)) fail(path, `is not one of ${names.join(', ')}`);
  };
const listOf =
  (item: Check): Check =>
  (value, path) => {
    if (!Array.isArray(value)) return fail(path, 'is not a list');
    value.forEach((entry, index) => item(entry, `${path}[${index}]`));
  };
const record =
  (members: Record<string, Check>): Check =>
  (value, path) => {
    if (!isObject(value)) return fail(path, 'is not an object');
    for (const [name, check] of Object.entries(members)) {
      if (!(name in value)) fail(member(path, name), 'is missing');
      check(value[name], member(path, name));
    }
  };
const maybe =
  (check: Check): Check =>
  (value, path) => {
    if (value !== null) check(value, path);
  };

const queuedEvent = record({
  eventId: text,
  sequence: count,
  kind: oneOf('start_work', 'stop_work', 'switch_context', 'start_break', 'end_break', 'worker_note'),
  occurredAt: text,
  workContext: maybeText,
  note: maybeText,
  lifecycle: oneOf('queued', 'held_offline', 'syncing', 'synced', 'rejected'),
  attemptCount: count,
  recoveryCount: count,
  lastTransitionAt: text,
  lastError: maybeText,
  serverEventId: maybeText,
  serverStatus: maybeText,
  serverReceivedAt: maybeText,
  serverReviewReasonCodes: listOf(text),
  narrativeAttachment: record({
    sourceReferenceId: text,
    sourceClass: text,
    rawReferenceSchemaVersion: count,
    narrativeCapability: text,
  }),
});

// An answer repeats every stored event, and the channel hands unchanged ones over as the same
// objects: each is checked once, so an answer costs what changed.
const checkedEvents = new WeakSet<object>();

const events: Check = (value, path) => {
  if (!Array.isArray(value)) return fail(path, 'is not a list');
  let previous = Number.POSITIVE_INFINITY;
  for (let index = 0; index < value.length; index += 1) {
    const event: unknown = value[index];
    if (typeof event !== 'object' || event === null || !checkedEvents.has(event)) {
      queuedEvent(event, `${path}[${index}]`);
      checkedEvents.add(event as object);
    }
    const sequence = (event as QueuedEventView).sequence;
    if (!(sequence < previous)) fail(`${path}[${index}]`, 'is not older than the event before it');
    previous = sequence;
  }
};

const runtimeSnapshot = record({
  runtime: record({
    mode: oneOf('idle', 'working', 'break'),
    workContext: maybeText,
    activeSince: maybeText,
    sessionStartedAt: maybeText,
  }),
  networkMode: oneOf('online', 'offline'),
  queueCounts: record({
    total: count,
    pending: count,
    queued: count,
    heldOffline: count,
    syncing: count,
    synced: count,
    rejected: count,
  }),
  syncMetadata: record({ lastAttemptAt: maybeText, lastSuccessfulSyncAt: maybeText, lastFailureAt: maybeText }),
  events,
  schemaVersion: count,
  storageMode: text,
  encryptionStatus: text,
  platform: text,
  narrativeCapability: text,
});

const enrollmentSnapshot = record({
  serviceConfigured: flag,
  enrolled: flag,
  deviceId: maybeText,
  organizationId: maybeText,
  workerLabel: maybeText,
  platform: text,
  architecture: text,
  appVersion: text,
  enrolledAt: maybeText,
  lastReportedAt: maybeText,
  policy: maybe(
    record({
      releaseChannel: text,
      rolloutPercentage: count,
      automaticUpdatesEnabled: flag,
      targetVersion: maybeText,
      minimumVersion: maybeText,
      enforcementAfter: maybeText,
      version: count,
      updatedAt: maybeText,
    }),
  ),
  eligibleForTarget: maybeFlag,
});

const exportOutcome = record({ saved: flag, fileName: maybeText });
const autostartState = record({ enabled: flag });

const reader =
  <T>(check: Check) =>
  (value: unknown): T => {
    check(value, ROOT);
    return value as T;
  };

export const readRuntimeSnapshot = reader<RuntimeSnapshot>(runtimeSnapshot);
export const readEnrollmentSnapshot = reader<EnrollmentSnapshot>(enrollmentSnapshot);
export const readExportOutcome = reader<ExportOutcome>(exportOutcome);
export const readAutostartState = reader<AutostartState>(autostartState);
