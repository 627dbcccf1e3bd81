import type {
  AutostartState,
  EnrollmentSnapshot,
  ExportOutcome,
  QueuedEventView,
  ShownEvent,
  ShownSnapshot,
} from '../lib/types';
import { compactEvents, isCompact } from './shown-events';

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

// Each check answers the first problem it finds, or null. Where it is gets named only then, so a
// good answer builds no texts.
interface Problem {
  at: string[];
  what: string;
}
type Check = (value: unknown) => Problem | null;

const problem = (what: string): Problem => ({ at: [], what });
const within = (step: string, found: Problem | null): Problem | null => {
  if (found !== null) found.at.unshift(step);
  return found;
};

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text: Check = (value) => (typeof value === 'string' ? null : problem('is not a text'));
const maybeText: Check = (value) =>
  value === null || typeof value === 'string' ? null : problem('is neither a text nor null');
const flag: Check = (value) => (typeof value === 'boolean' ? null : problem('is not true or false'));
const maybeFlag: Check = (value) =>
  value === null || typeof value === 'boolean' ? null : problem('is neither true, false nor null');
const count: Check = (value) =>
  Number.isSafeInteger(value) && (value as number) >= 0 ? null : problem('is not a whole number of at least 0');
const oneOf = (...names: readonly string[]): Check => {
  const known = new Set(names);
  return (value) =>
    typeof value === 'string' && known.has(value) ? null : problem(`is not one of ${names.join(', ')}`);
};
const listOf =
  (item: Check): Check =>
  (value) => {
    if (!Array.isArray(value)) return problem('is not a list');
    for (let index = 0; index < value.length; index += 1) {
      const found = within(`[${index}]`, item(value[index]));
      if (found !== null) return found;
    }
    return null;
  };
const record = (members: Record<string, Check>): Check => {
  const entries = Object.entries(members);
  return (value) => {
    if (!isObject(value)) return problem('is not an object');
    for (const [name, check] of entries) {
      if (!(name in value)) return within(name, problem('is missing'));
      const found = within(name, check(value[name]));
      if (found !== null) return found;
    }
    return null;
  };
};
const maybe =
  (check: Check): Check =>
  (value) =>
    value === null ? null : check(value);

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

// An answer repeats every stored event, and the channel hands the ones it held over as the same
// objects, at the list's end: those were checked with the answer before, so an answer costs what
// it adds. The ones the channel gave the screen's own form were checked before it did so
// (readEventList).
let lastEvents: readonly unknown[] = [];

/** Where the last checked list starts again at the end of `list`; the list's length when not. */
function keptFrom(list: readonly unknown[]): number {
  const start = list.length - lastEvents.length;
  if (lastEvents.length === 0 || start < 0) return list.length;
  for (let index = 0; index < lastEvents.length; index += 1) {
    if (list[start + index] !== lastEvents[index]) return list.length;
  }
  return start;
}

const events: Check = (value) => {
  if (!Array.isArray(value)) return problem('is not a list');
  const kept = keptFrom(value);
  // The new ones, and the first kept one for its place after them.
  const last = Math.min(kept + 1, value.length);
  let previous = Number.POSITIVE_INFINITY;
  for (let index = 0; index < last; index += 1) {
    const event: unknown = value[index];
    if (index < kept && !isCompact(event)) {
      const found = within(`[${index}]`, queuedEvent(event));
      if (found !== null) return found;
    }
    const sequence = (event as QueuedEventView).sequence;
    if (!(sequence < previous)) return within(`[${index}]`, problem('is not older than the event before it'));
    previous = sequence;
  }
  lastEvents = value;
  return null;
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

const unreadable = (found: Problem): UnreadableAnswer => {
  const where = found.at.length === 0 ? 'the answer' : found.at.join('.').replace(/\.\[/g, '[');
  return new UnreadableAnswer(`${where} ${found.what}`);
};

const reader =
  <T>(check: Check) =>
  (value: unknown): T => {
    const found = check(value);
    if (found !== null) throw unreadable(found);
    return value as T;
  };

export const readRuntimeSnapshot = reader<ShownSnapshot>(runtimeSnapshot);

/**
 * The events of a runtime snapshot's list as parsed (all of them, or the new ones at its head),
 * each checked as the native side lists it and then put in the screen's own form.
 */
export function readEventList(items: readonly unknown[]): ShownEvent[] {
  for (let index = 0; index < items.length; index += 1) {
    const found = within('events', within(`[${index}]`, queuedEvent(items[index])));
    if (found !== null) throw unreadable(found);
  }
  return compactEvents(items as readonly QueuedEventView[]);
}

export const readEnrollmentSnapshot = reader<EnrollmentSnapshot>(enrollmentSnapshot);
export const readExportOutcome = reader<ExportOutcome>(exportOutcome);
export const readAutostartState = reader<AutostartState>(autostartState);
