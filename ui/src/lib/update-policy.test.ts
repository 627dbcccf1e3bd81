import { describe, expect, it } from 'vitest';
import { desktopPolicy, enrollmentSnapshot } from './test-fixtures';
import type { EnrollmentSnapshot } from './types';
import { compareVersions, evaluateUpdatePolicy, parseVersion, readInstant, type UpdateDecision } from './update-policy';

describe('parseVersion', () => {
  it.each<[string, number[]]>([
    ['1.2.3', [1, 2, 3]],
    ['1.2.3-beta.4', [1, 2, 3]],
    ['1..3', [1, 0, 3]],
    ['1.2.', [1, 2, 0]],
    ['', [0]],
    ['10.0.0.7', [10, 0, 0, 7]],
    ['1.x.3', [1, NaN, 3]],
    [' 1.2', [NaN, 2]],
  ])('%j gives %j', (text, numbers) => {
    expect(parseVersion(text)).toEqual(numbers);
  });
});

describe('compareVersions', () => {
  it.each<[string, string, -1 | 0 | 1 | null]>([
    ['1.2', '1.2.0', 0],
    ['1.2.3-beta', '1.2.3', 0],
    ['1.10.0', '1.9.9', 1],
    ['1.2.3.4', '1.2.3', 0],
    ['1.2.3.4', '1.2.3.9', 0],
    ['1.2.3.x', '1.2.3', 0],
    ['0.1.2', '0.1.10', -1],
    ['0.9', '1', -1],
    ['2', '1.99.99', 1],
    ['1..3', '1.0.3', 0],
    ['1.2.3-rc-1', '1.2.3', 0],
    // A piece that is not a number ends the comparison with no order...
    ['1.x.0', '1.2.0', null],
    ['1.2.0', '1.2.beta', null],
    ['v1.2.3', '1.2.3', null],
    // ...but only once the comparison reaches it.
    ['2.x', '1.5', 1],
    ['1.2.x', '1.3.0', -1],
  ])('%j against %j is %s', (left, right, order) => {
    expect(compareVersions(left, right)).toBe(order);
    expect(compareVersions(right, left)).toBe(order == null ? null : order === 0 ? 0 : -order);
  });
});

describe('readInstant', () => {
  it.each([
    ['2025-01-31T08:00:00Z', Date.UTC(2025, 0, 31, 8)],
    ['2025-01-31T08:00:00.250Z', Date.UTC(2025, 0, 31, 8, 0, 0, 250)],
    ['2025-01-31T09:00:00+01:00', Date.UTC(2025, 0, 31, 8)],
  ])('reads %s', (text, at) => {
    expect(readInstant(text)).toBe(at);
  });

  it.each(['', 'soon', '2025-01-31', '2025-01-31T08:00:00', '31/01/2025 08:00', 'Fri, 31 Jan 2025 08:00:00 GMT', '2025-13-01T08:00:00Z'])(
    'does not read %j',
    (text) => {
      expect(readInstant(text)).toBeNull();
    },
  );
});

describe('evaluateUpdatePolicy', () => {
  const NOW = Date.UTC(2025, 1, 1, 12);
  const snapshot = (fields: Partial<EnrollmentSnapshot>) => enrollmentSnapshot({ policy: desktopPolicy(), eligibleForTarget: true, ...fields });
  const enforced = { minimumVersion: '0.2.0', enforcementAfter: '2025-02-01T12:00:00.000Z' };
  const notAllowed = (reason: 'no_target' | 'outside_rollout'): UpdateDecision => ({ allowed: false, required: false, reason });
  const eligible: UpdateDecision = { allowed: true, required: false, reason: 'eligible' };
  const required: UpdateDecision = { allowed: true, required: true, reason: 'minimum_enforced' };

  it.each<[string, EnrollmentSnapshot, UpdateDecision]>([
    ['not enrolled', snapshot({ enrolled: false }), notAllowed('no_target')],
    ['no policy', snapshot({ policy: null }), notAllowed('no_target')],
    ['no target version', snapshot({ policy: desktopPolicy({ targetVersion: null }) }), notAllowed('no_target')],
    ['an empty target version', snapshot({ policy: desktopPolicy({ targetVersion: '' }) }), notAllowed('no_target')],
    ['no target even with a minimum enforced', snapshot({ policy: desktopPolicy({ targetVersion: null, ...enforced }) }), notAllowed('no_target')],
    ['inside the rollout', snapshot({}), eligible],
    ['outside the rollout', snapshot({ eligibleForTarget: false }), notAllowed('outside_rollout')],
    ['rollout unknown', snapshot({ eligibleForTarget: null }), notAllowed('outside_rollout')],
    ['outside the rollout but below an enforced minimum', snapshot({ eligibleForTarget: false, policy: desktopPolicy(enforced) }), required],
    ['rollout unknown but below an enforced minimum', snapshot({ eligibleForTarget: null, policy: desktopPolicy(enforced) }), required],
    ['inside the rollout and below an enforced minimum', snapshot({ policy: desktopPolicy(enforced) }), required],
    ['enforced a moment ago', snapshot({ policy: desktopPolicy({ ...enforced, enforcementAfter: '2025-02-01T11:59:59.999Z' }) }), required],
    ['enforced from a time in another zone', snapshot({ policy: desktopPolicy({ ...enforced, enforcementAfter: '2025-02-01T13:00:00+01:00' }) }), required],
    ['enforcement still to come', snapshot({ policy: desktopPolicy({ ...enforced, enforcementAfter: '2025-02-01T12:00:00.001Z' }) }), eligible],
    ['enforcement still to come, outside the rollout', snapshot({ eligibleForTarget: false, policy: desktopPolicy({ ...enforced, enforcementAfter: '2099-01-01T00:00:00Z' }) }), notAllowed('outside_rollout')],
    ['an unreadable enforcement time', snapshot({ eligibleForTarget: false, policy: desktopPolicy({ ...enforced, enforcementAfter: 'next week' }) }), notAllowed('outside_rollout')],
    ['an enforcement date without a time', snapshot({ eligibleForTarget: false, policy: desktopPolicy({ ...enforced, enforcementAfter: '2025-01-01' }) }), notAllowed('outside_rollout')],
    ['an empty enforcement time', snapshot({ eligibleForTarget: false, policy: desktopPolicy({ ...enforced, enforcementAfter: '' }) }), notAllowed('outside_rollout')],
    ['a minimum without enforcement time', snapshot({ eligibleForTarget: false, policy: desktopPolicy({ minimumVersion: '0.2.0' }) }), notAllowed('outside_rollout')],
    ['an empty minimum', snapshot({ eligibleForTarget: false, policy: desktopPolicy({ ...enforced, minimumVersion: '' }) }), notAllowed('outside_rollout')],
    ['already at the minimum', snapshot({ appVersion: '0.2.0', policy: desktopPolicy(enforced) }), eligible],
    ['at the minimum written shorter', snapshot({ appVersion: '0.2', policy: desktopPolicy(enforced) }), eligible],
    ['a pre-release of the minimum counts as the minimum', snapshot({ appVersion: '0.2.0-beta', policy: desktopPolicy(enforced) }), eligible],
    ['above the minimum by a tenth', snapshot({ appVersion: '0.10.0', policy: desktopPolicy({ ...enforced, minimumVersion: '0.9.9' }) }), eligible],
    ['a fourth component does not make it lower', snapshot({ appVersion: '0.2.0.0', policy: desktopPolicy({ ...enforced, minimumVersion: '0.2.0.1' }) }), eligible],
    ['a minimum with no order is treated as met', snapshot({ eligibleForTarget: false, policy: desktopPolicy({ ...enforced, minimumVersion: '0.x' }) }), notAllowed('outside_rollout')],
  ])('%s', (_case, enrollment, decision) => {
    expect(evaluateUpdatePolicy(enrollment, NOW)).toEqual(decision);
    expect(evaluateUpdatePolicy(enrollment, new Date(NOW))).toEqual(decision);
  });
});
