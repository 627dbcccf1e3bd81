// Sample data shared by the logic tests, the browser tests and the benchmark page.
// Only those import it, so it never reaches the program's build.
import type { UpdateRelease } from '../bridge/updater';
import type { DesktopPolicy, EnrollmentSnapshot } from './types';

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
