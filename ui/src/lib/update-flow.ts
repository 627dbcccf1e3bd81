import type { UpdateRelease, Updater } from '../bridge/updater';
import type { EnrollmentSnapshot } from './types';
import { evaluateUpdatePolicy } from './update-policy';
import { updateTexts } from './update-texts';

/** A release ready to install, as the card shows it: what the updater's check answered. */
export type PendingUpdate = UpdateRelease;

export { updateTexts } from './update-texts';

/**
 * Keeps, for the page's lifetime, the release the latest updater check
 * returned, so that "Install and restart" installs exactly what was shown.
 */
export class ReleaseKeeper {
  private kept: UpdateRelease | null = null;

  constructor(private readonly updater: Updater) {}

  /** Asks the updater; its answer replaces the kept release, also when it found none. */
  async checkForUpdate(): Promise<PendingUpdate | null> {
    this.kept = await this.updater.check();
    return this.kept;
  }

  /** Downloads, verifies and installs the kept release, then restarts the program. */
  async installPendingUpdate(): Promise<void> {
    if (this.kept == null) throw new Error(updateTexts.checkFirst);
    await this.updater.downloadAndInstall(this.kept);
    await this.updater.restart();
  }
}

export interface UpdateCheckSteps {
  reportDeviceStatus(): Promise<EnrollmentSnapshot>;
  /** Receives the refreshed snapshot as soon as it arrives, whatever follows. */
  storeEnrollment(snapshot: EnrollmentSnapshot): void;
  checkForUpdate(): Promise<PendingUpdate | null>;
  now(): number;
}

export interface UpdateCheckOutcome {
  pending: PendingUpdate | null;
  message: string;
}

/**
 * The status report refreshes the policy, the policy decides whether the
 * updater is asked at all, and the updater alone says whether a newer release
 * exists. A failure of any step rejects; the caller words it.
 */
export async function runUpdateCheck(steps: UpdateCheckSteps): Promise<UpdateCheckOutcome> {
  const snapshot = await steps.reportDeviceStatus();
  steps.storeEnrollment(snapshot);
  const decision = evaluateUpdatePolicy(snapshot, steps.now());
  if (!decision.allowed) {
    return { pending: null, message: decision.reason === 'no_target' ? updateTexts.latest : updateTexts.latestForYou };
  }
  const pending = await steps.checkForUpdate();
  if (pending == null) return { pending: null, message: updateTexts.latest };
  return { pending, message: decision.required ? updateTexts.requiredReady : updateTexts.ready };
}
