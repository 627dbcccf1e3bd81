import type { EnrollmentSnapshot } from './types';

export type UpdateReason = 'no_target' | 'outside_rollout' | 'minimum_enforced' | 'eligible';

export interface UpdateDecision {
  allowed: boolean;
  required: boolean;
  reason: UpdateReason;
}

/**
 * The numbers of a version text: the part before the first "-", split at ".",
 * each piece read as a decimal number. An empty piece counts as 0; a piece that
 * is not a number gives NaN.
 */
export function parseVersion(text: string): number[] {
  const core = text.split('-', 1)[0] ?? '';
  return core.split('.').map((piece) => (piece === '' ? 0 : /^[0-9]+$/.test(piece) ? Number(piece) : NaN));
}

/**
 * -1, 0 or 1 over the first three positions (a missing one counts as 0), or
 * null where a piece compared is not a number: such versions have no order.
 */
export function compareVersions(left: string, right: string): -1 | 0 | 1 | null {
  const a = parseVersion(left);
  const b = parseVersion(right);
  for (let position = 0; position < 3; position += 1) {
    const x = a[position] ?? 0;
    const y = b[position] ?? 0;
    if (Number.isNaN(x) || Number.isNaN(y)) return null;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

const DATE_TIME = /^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/;

/** Milliseconds of an RFC 3339 date-time with its zone, or null when the text is none. */
export function readInstant(text: string): number | null {
  if (!DATE_TIME.test(text)) return null;
  const at = Date.parse(text);
  return Number.isFinite(at) ? at : null;
}

const present = (text: string | null | undefined): text is string => text != null && text !== '';

/** Whether the rollout policy lets this PC be offered an update now, and must it take it. */
export function evaluateUpdatePolicy(snapshot: EnrollmentSnapshot, now: Date | number): UpdateDecision {
  const policy = snapshot.policy;
  if (!snapshot.enrolled || policy == null || !present(policy.targetVersion)) {
    return { allowed: false, required: false, reason: 'no_target' };
  }
  const enforcedSince = present(policy.enforcementAfter) ? readInstant(policy.enforcementAfter) : null;
  const required =
    present(policy.minimumVersion) &&
    enforcedSince != null &&
    enforcedSince <= Number(now) &&
    (compareVersions(snapshot.appVersion, policy.minimumVersion) ?? 0) < 0;
  if (snapshot.eligibleForTarget !== true && !required) {
    return { allowed: false, required: false, reason: 'outside_rollout' };
  }
  return { allowed: true, required, reason: required ? 'minimum_enforced' : 'eligible' };
}
