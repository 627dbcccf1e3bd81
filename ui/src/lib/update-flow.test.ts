import { describe, expect, it, vi } from 'vitest';
import type { UpdateRelease, Updater } from '../bridge/updater';
import { desktopPolicy, enrollmentSnapshot, sampleRelease as release } from './test-fixtures';
import type { EnrollmentSnapshot } from './types';
import { ReleaseKeeper, runUpdateCheck, type PendingUpdate } from './update-flow';

/** An updater whose check answers in turn with the given releases, recording every call. */
function fakeUpdater(answers: Array<UpdateRelease | null>) {
  const calls: string[] = [];
  const updater: Updater = {
    check: vi.fn(async () => {
      calls.push('check');
      return answers.shift() ?? null;
    }),
    download: vi.fn(async () => {
      calls.push('download');
    }),
    install: vi.fn(async () => {
      calls.push('install');
    }),
    downloadAndInstall: vi.fn(async (kept: UpdateRelease) => {
      calls.push(`downloadAndInstall ${kept.version}`);
    }),
    restart: vi.fn(async () => {
      calls.push('restart');
    }),
  };
  return { updater, calls };
}

describe('ReleaseKeeper', () => {
  it('gives the pending update of the release found, with absent date and notes as null', async () => {
    const { updater } = fakeUpdater([release, { version: '0.3.0', currentVersion: '0.1.2', date: null, body: null }]);
    const keeper = new ReleaseKeeper(updater);
    const first: PendingUpdate = { currentVersion: '0.1.2', version: '0.2.0', date: '2025-02-01T09:30:00Z', body: 'Faster start.' };
    await expect(keeper.checkForUpdate()).resolves.toEqual(first);
    await expect(keeper.checkForUpdate()).resolves.toEqual({ currentVersion: '0.1.2', version: '0.3.0', date: null, body: null });
  });

  it('installs the release of the latest check, then restarts', async () => {
    const { updater, calls } = fakeUpdater([release, { ...release, version: '0.2.1' }]);
    const keeper = new ReleaseKeeper(updater);
    await keeper.checkForUpdate();
    await keeper.checkForUpdate();
    await keeper.installPendingUpdate();
    expect(calls).toEqual(['check', 'check', 'downloadAndInstall 0.2.1', 'restart']);
  });

  it('refuses to install before a check, and after a check that found nothing', async () => {
    const { updater, calls } = fakeUpdater([release, null]);
    const keeper = new ReleaseKeeper(updater);
    await expect(keeper.installPendingUpdate()).rejects.toEqual(new Error('Check for an update before installing.'));

    await keeper.checkForUpdate();
    await expect(keeper.checkForUpdate()).resolves.toBeNull();
    await expect(keeper.installPendingUpdate()).rejects.toEqual(new Error('Check for an update before installing.'));
    expect(calls).toEqual(['check', 'check']);
  });

  it('keeps the release when a check fails, and after a failed installation', async () => {
    const { updater, calls } = fakeUpdater([release]);
    const keeper = new ReleaseKeeper(updater);
    await keeper.checkForUpdate();
    vi.mocked(updater.check).mockRejectedValueOnce('The update channel could not be reached.');
    await expect(keeper.checkForUpdate()).rejects.toBe('The update channel could not be reached.');

    vi.mocked(updater.downloadAndInstall).mockRejectedValueOnce("The update's signature is not valid, so it was not installed.");
    await expect(keeper.installPendingUpdate()).rejects.toBe("The update's signature is not valid, so it was not installed.");
    // Nothing installed, so no restart; pressing again retries the same release.
    await keeper.installPendingUpdate();
    expect(calls).toEqual(['check', 'downloadAndInstall 0.2.0', 'restart']);
    expect(vi.mocked(updater.downloadAndInstall).mock.calls.map(([kept]) => kept)).toEqual([release, release]);
  });
});

describe('runUpdateCheck', () => {
  const enrolled = enrollmentSnapshot({
    lastReportedAt: '2025-02-01T08:00:00.000Z',
    policy: desktopPolicy({ rolloutPercentage: 100, minimumVersion: '0.2.0', enforcementAfter: '2025-03-01T00:00:00Z', version: 4 }),
    eligibleForTarget: true,
  });
  const pending: PendingUpdate = { currentVersion: '0.1.2', version: '0.2.0', date: null, body: null };

  function steps(report: EnrollmentSnapshot, found: PendingUpdate | null, now = Date.UTC(2025, 1, 1)) {
    const order: string[] = [];
    return {
      order,
      steps: {
        reportDeviceStatus: vi.fn(async () => {
          order.push('report');
          return report;
        }),
        storeEnrollment: vi.fn(() => {
          order.push('store');
        }),
        checkForUpdate: vi.fn(async () => {
          order.push('updater');
          return found;
        }),
        now: () => now,
      },
    };
  }

  it.each<[string, EnrollmentSnapshot, PendingUpdate | null, number, PendingUpdate | null, string, boolean]>([
    ['an eligible PC with a release', enrolled, pending, Date.UTC(2025, 1, 1), pending, 'An update is ready.', true],
    ['an eligible PC with nothing newer', enrolled, null, Date.UTC(2025, 1, 1), null, 'You have the latest version.', true],
    ['a PC past an enforced minimum', { ...enrolled, eligibleForTarget: false }, pending, Date.UTC(2025, 2, 2), pending, 'A required update is ready.', true],
    ['a required update with nothing newer', { ...enrolled, eligibleForTarget: null }, null, Date.UTC(2025, 2, 2), null, 'You have the latest version.', true],
    ['a PC outside the rollout', { ...enrolled, eligibleForTarget: false }, pending, Date.UTC(2025, 1, 1), null, 'You have the latest version available to you.', false],
    ['a policy without a target', { ...enrolled, policy: { ...enrolled.policy!, targetVersion: null } }, pending, Date.UTC(2025, 2, 2), null, 'You have the latest version.', false],
  ])('%s', async (_case, report, found, now, expectedPending, message, asksUpdater) => {
    const { steps: check, order } = steps(report, found, now);
    await expect(runUpdateCheck(check)).resolves.toEqual({ pending: expectedPending, message });
    expect(check.storeEnrollment).toHaveBeenCalledWith(report);
    expect(order).toEqual(asksUpdater ? ['report', 'store', 'updater'] : ['report', 'store']);
  });

  it('stops at a failed status report, storing nothing', async () => {
    const { steps: check } = steps(enrolled, pending);
    check.reportDeviceStatus.mockRejectedValueOnce('The enrollment service could not be reached. Check the network and try again.');
    await expect(runUpdateCheck(check)).rejects.toBe('The enrollment service could not be reached. Check the network and try again.');
    expect(check.storeEnrollment).not.toHaveBeenCalled();
    expect(check.checkForUpdate).not.toHaveBeenCalled();
  });

  it('keeps the refreshed snapshot when the updater then fails', async () => {
    const { steps: check } = steps(enrolled, pending);
    check.checkForUpdate.mockRejectedValueOnce('The update channel could not be reached.');
    await expect(runUpdateCheck(check)).rejects.toBe('The update channel could not be reached.');
    expect(check.storeEnrollment).toHaveBeenCalledWith(enrolled);
  });
});
