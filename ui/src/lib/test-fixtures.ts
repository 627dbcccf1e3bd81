// Sample data shared by the logic tests, the browser tests and the benchmark page.
// Only those import it, so it never reaches the program's build.
import type { UpdateRelease } from '../bridge/updater';
import type { DesktopPolicy, EnrollmentSnapshot, QueuedEventView, RuntimeSnapshot } from './types';

/** A 64-digit lower-case hex pairing code. */
export const PAIRING_CODE = '0123456789abcdef'.repeat(4);

/** An update policy targeting 0.2.0 for a quarter of the PCs, enforcing no minimum; `fields` replace its values. */
export function desktopPolicy(fields: Partial<DesktopPolicy> = {}): DesktopPolicy {
  return {
    releaseChannel: 'stable',
    rolloutPercentage: 25,
    automaticUpdatesEnabled: false,
    targetVersion: '0.2.0',
    minimumVersion: null,
    enforcementAfter: null,
    version: 3,
    updatedAt: null,
    ...fields,
  };
}

/** A Linux PC at version 0.1.2, paired as "Front desk PC", that has not reported yet; `fields` replace its values. */
export function enrollmentSnapshot(fields: Partial<EnrollmentSnapshot> = {}): EnrollmentSnapshot {
  return {
    serviceConfigured: true,
    enrolled: true,
    deviceId: '3b7c1d2e-5f60-4a71-8b92-a3b4c5d6e7f8',
    organizationId: '0d1e2f30-4152-4637-8899-aabbccddeeff',
    workerLabel: 'Front desk PC',
    platform: 'linux',
    architecture: 'x86_64',
    appVersion: '0.1.2',
    enrolledAt: '2025-01-30T08:00:00.000Z',
    lastReportedAt: null,
    policy: null,
    eligibleForTarget: null,
    ...fields,
  };
}

/** Release 0.2.0, found while 0.1.2 runs. */
export const sampleRelease: Readonly<UpdateRelease> = Object.freeze({
  version: '0.2.0',
  currentVersion: '0.1.2',
  date: '2025-02-01T09:30:00Z',
  body: 'Faster start.',
});

/** A stored event as the native side lists it, recorded at 08:0{sequence} UTC; `fields` replace its values. */
export function queuedEvent(sequence: number, fields: Partial<QueuedEventView> = {}): QueuedEventView {
  const eventId = `00000000-0000-4000-8000-${String(sequence).padStart(12, '0')}`;
  const at = `2025-01-31T08:0${sequence % 10}:00.000Z`;
  return {
    eventId,
    sequence,
    kind: 'worker_note',
    occurredAt: at,
    workContext: 'Front desk',
    note: null,
    lifecycle: 'queued',
    attemptCount: 0,
    recoveryCount: 0,
    lastTransitionAt: at,
    lastError: null,
    serverEventId: null,
    serverStatus: null,
    serverReceivedAt: null,
    serverReviewReasonCodes: [],
    narrativeAttachment: {
      sourceReferenceId: eventId,
      sourceClass: 'worker_explicit_control',
      rawReferenceSchemaVersion: 1,
      narrativeCapability: 'future_not_implemented',
    },
    ...fields,
  };
}

/** The encrypted queue while working at the front desk since 08:01, with two events; `fields` replace its values. */
export function runtimeSnapshot(fields: Partial<RuntimeSnapshot> = {}): RuntimeSnapshot {
  return {
    runtime: { mode: 'working', workContext: 'Front desk', activeSince: '2025-01-31T08:01:00.000Z', sessionStartedAt: '2025-01-31T08:01:00.000Z' },
    networkMode: 'online',
    queueCounts: { total: 2, pending: 2, queued: 2, heldOffline: 0, syncing: 0, synced: 0, rejected: 0 },
    syncMetadata: { lastAttemptAt: null, lastSuccessfulSyncAt: null, lastFailureAt: null },
    events: [queuedEvent(2), queuedEvent(1, { kind: 'start_work' })],
    schemaVersion: 2,
    storageMode: 'encrypted_sqlite',
    encryptionStatus: 'aes_256_gcm_os_credential_vault',
    platform: 'linux',
    narrativeCapability: 'future_not_implemented',
    ...fields,
  };
}
