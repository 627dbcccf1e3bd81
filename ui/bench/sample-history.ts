import type { DesktopEventKind, EventLifecycle, QueuedEventView, RuntimeSnapshot } from '../src/lib/types';

// A long, varied history such as years of use leave behind: every kind, every
// delivery state, notes, recovery notes and review codes, newest first.

const DAY_KINDS: DesktopEventKind[] = ['start_work', 'switch_context', 'start_break', 'end_break', 'worker_note', 'stop_work'];
const CONTEXTS = ['Front desk', 'Stockroom', 'Inventory count, aisle 4', 'Deliveries', 'Till 2'];
const NOTES = [
  'Delivery arrived early; signed for two pallets.',
  'Covered the phones while the manager was out.',
  'Quiet morning.',
];

function lifecycleOf(index: number, count: number): EventLifecycle {
  // The newest events still wait; most older ones are settled.
  if (index < Math.min(40, count)) return index % 7 === 3 ? 'held_offline' : 'queued';
  if (index % 97 === 0) return 'rejected';
  return 'synced';
}

/** `count` events, newest first, with identifiers that start with `prefix`. */
export function sampleSnapshot(count: number, prefix = 'a'): RuntimeSnapshot {
  const start = Date.UTC(2022, 0, 3, 8, 0, 0);
  const events: QueuedEventView[] = [];
  for (let sequence = count; sequence >= 1; sequence -= 1) {
    const index = count - sequence;
    const kind = DAY_KINDS[(sequence - 1) % DAY_KINDS.length]!;
    const at = new Date(start + (sequence - 1) * 47 * 60_000).toISOString();
    const lifecycle = lifecycleOf(index, count);
    const eventId = `${prefix}${String(sequence).padStart(7, '0')}-0000-4000-8000-000000000000`.slice(0, 36);
    events.push({
      eventId,
      sequence,
      kind,
      occurredAt: at,
      workContext: CONTEXTS[sequence % CONTEXTS.length]!,
      note: kind === 'worker_note' || sequence % 11 === 0 ? NOTES[sequence % NOTES.length]! : null,
      lifecycle,
      attemptCount: lifecycle === 'synced' ? 1 : 0,
      recoveryCount: sequence % 53 === 0 ? 1 : 0,
      lastTransitionAt: at,
      lastError:
        sequence % 53 === 0
          ? 'Recovered an interrupted hosted delivery. The event remains queued for an idempotent retry.'
          : null,
      serverEventId: lifecycle === 'synced' ? `srv-${sequence}` : null,
      serverStatus: lifecycle === 'synced' ? 'received' : null,
      serverReceivedAt: lifecycle === 'synced' ? at : null,
      serverReviewReasonCodes: sequence % 89 === 0 ? ['late_entry'] : [],
      narrativeAttachment: {
        sourceReferenceId: eventId,
        sourceClass: 'worker_explicit_control',
        rawReferenceSchemaVersion: 1,
        narrativeCapability: 'future_not_implemented',
      },
    });
  }
  const tally = (state: EventLifecycle) => events.filter((event) => event.lifecycle === state).length;
  const queued = tally('queued');
  const heldOffline = tally('held_offline');
  return {
    runtime: { mode: 'working', workContext: 'Front desk', activeSince: events[0]?.occurredAt ?? null, sessionStartedAt: events[0]?.occurredAt ?? null },
    networkMode: 'online',
    queueCounts: {
      total: count,
      pending: queued + heldOffline,
      queued,
      heldOffline,
      syncing: 0,
      synced: tally('synced'),
      rejected: tally('rejected'),
    },
    syncMetadata: { lastAttemptAt: null, lastSuccessfulSyncAt: '2025-01-31T09:30:05.000Z', lastFailureAt: null },
    events,
    schemaVersion: 2,
    storageMode: 'encrypted_sqlite',
    encryptionStatus: 'aes_256_gcm_os_credential_vault',
    platform: 'linux',
    narrativeCapability: 'future_not_implemented',
  };
}
