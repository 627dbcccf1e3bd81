import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { desktopPolicy, enrollmentSnapshot, PAIRING_CODE as CODE, sampleRelease } from '../../src/lib/test-fixtures';
import type { DesktopPolicy, EnrollmentSnapshot } from '../../src/lib/types';
import { FakeShell } from './fake-shell';
import {
  button,
  controlStates,
  failureNotice,
  openPage,
  openWithShell,
  previewUrl,
  seriousAccessibilityFindings,
  successNotice,
} from './harness';

const card = (page: Page) => page.getByTestId('pairing-card');
const deviceLabel = (page: Page) => page.locator('#device-label');
const claimToken = (page: Page) => page.locator('#claim-token');

const unpaired = (fields: Partial<EnrollmentSnapshot> = {}) =>
  enrollmentSnapshot({ enrolled: false, deviceId: null, organizationId: null, workerLabel: null, enrolledAt: null, ...fields });

const policy = (fields: Partial<DesktopPolicy> = {}) => desktopPolicy({ version: 7, updatedAt: '2025-01-31T08:00:00.000Z', ...fields });

/** The shell's snapshot after a status report that puts the PC inside the rollout of `policy()`. */
const eligible = (shell: FakeShell): EnrollmentSnapshot => ({ ...shell.enrollment, policy: policy(), eligibleForTarget: true });

const release = { ...sampleRelease, date: '2025-02-01T09:30:00.000Z', body: 'Faster start and a clearer break timer.' };

/** Presses Check for updates on an eligible PC for which the updater finds `release`, and waits until it is offered. */
async function checkFindsRelease(shell: FakeShell, page: Page): Promise<void> {
  shell.once('report_desktop_device_status', async () => eligible(shell));
  shell.once('plugin:updater|check', async () => release);
  await button(page, 'Check for updates').click();
  await successNotice(page).getByText('An update is ready.').waitFor();
  await page.getByTestId('pending-update').waitFor();
}

describe('the pairing card in the browser preview', () => {
  it('tells that the preview cannot be paired and offers nothing to press', async () => {
    const { page, problems } = await openPage();
    await page.goto(previewUrl());
    await card(page).waitFor();
    await expect(card(page).locator('h2').textContent()).resolves.toBe('Pair this PC with Crewnest');
    await expect(card(page).locator('p').first().textContent()).resolves.toBe(
      'Get a pairing code from Crewnest, then paste it here. Version 0.1.0.',
    );
    await expect(card(page).locator('button, input').count()).resolves.toBe(0);
    await expect(card(page).locator('.badge').count()).resolves.toBe(0);
    expect(problems).toEqual({ errors: [], policyViolations: [], outsideRequests: [] });
  });
});

describe('the pairing card by the enrollment snapshot', () => {
  interface CardCase {
    name: string;
    /** The shell's enrollment; its paired PC when absent. */
    enrollment?: EnrollmentSnapshot;
    heading: string;
    hint: string;
    badges: string[];
    buttons: string[];
    inputs: string[];
    /** What only this state shows. */
    more?: (page: Page, shell: FakeShell) => Promise<void>;
  }
  const unpairedHint = 'Get a pairing code from Crewnest, then paste it here. Version 0.1.2.';

  it.each<CardCase>([
    {
      name: 'shows no form in a build without a service, even with a paired heading',
      enrollment: unpaired({ serviceConfigured: false }),
      heading: 'Pair this PC with Crewnest',
      hint: unpairedHint,
      badges: [],
      buttons: [],
      inputs: [],
      more: async (page) => {
        await expect(card(page).textContent()).resolves.toBe(`Pair this PC with Crewnest${unpairedHint}`);
      },
    },
    {
      name: 'offers the pairing form on an unpaired PC of a configured build',
      enrollment: unpaired(),
      heading: 'Pair this PC with Crewnest',
      hint: unpairedHint,
      badges: [],
      buttons: ['Pair this PC'],
      inputs: ['device-label', 'claim-token'],
      more: async (page) => {
        await expect(page.getByLabel('Name for this PC').getAttribute('placeholder')).resolves.toBe('Front desk PC');
        await expect(deviceLabel(page).getAttribute('maxlength')).resolves.toBe('80');
        await expect(page.getByLabel('Pairing code').getAttribute('placeholder')).resolves.toBe('Paste the code from Crewnest');
        await expect(claimToken(page).getAttribute('type')).resolves.toBe('password');
        await expect(claimToken(page).getAttribute('autocomplete')).resolves.toBe('off');
        await expect(button(page, 'Pair this PC').isDisabled()).resolves.toBe(true);
        await expect(button(page, 'Check for updates').count()).resolves.toBe(0);
        await expect(button(page, 'Unpair this PC').count()).resolves.toBe(0);
        await expect(page.locator('header').getByText('Connected').count()).resolves.toBe(0);
        expect(await seriousAccessibilityFindings(page)).toEqual([]);
      },
    },
    {
      name: 'names a paired PC and marks it paired, and in the staged group only when eligible',
      heading: 'Front desk PC',
      hint: "Your time from this PC syncs to your employer's Tindlemarsh account. Version 0.1.2.",
      badges: ['Paired'],
      buttons: ['Check for updates', 'Unpair this PC'],
      inputs: [],
      more: async (page, shell) => {
        shell.once('report_desktop_device_status', async () => eligible(shell));
        await button(page, 'Check for updates').click();
        await successNotice(page).waitFor();
        await expect(card(page).locator('.badge').allTextContents()).resolves.toEqual(['Paired', 'In staged update group']);
      },
    },
  ])('$name', async ({ enrollment, heading, hint, badges, buttons, inputs, more }) => {
    const shell = new FakeShell();
    if (enrollment) shell.enrollment = enrollment;
    const page = await openWithShell(shell, { ready: card });
    await expect(card(page).locator('h2').textContent()).resolves.toBe(heading);
    await expect(card(page).locator('p').first().textContent()).resolves.toBe(hint);
    await expect(card(page).locator('.badge').allTextContents()).resolves.toEqual(badges);
    await expect(card(page).locator('button').allTextContents()).resolves.toEqual(buttons);
    await expect(card(page).locator('input').evaluateAll((found) => found.map((input) => input.id))).resolves.toEqual(inputs);
    await more?.(page, shell);
  });
});

describe('pairing this PC', () => {
  it('enables Pair this PC only for a name of two characters and a code of 64 lower-case hex digits', async () => {
    const shell = new FakeShell();
    shell.enrollment = unpaired();
    const page = await openWithShell(shell, { ready: card });
    const pair = button(page, 'Pair this PC');
    const cases: Array<[string, string, boolean]> = [
      ['Front desk PC', CODE, true],
      ['P', CODE, false],
      ['  P  ', CODE, false],
      ['PC', CODE, true],
      ['Front desk PC', CODE.toUpperCase(), false],
      ['Front desk PC', `${CODE.slice(0, 60)}ABCD`, false],
      ['Front desk PC', CODE.slice(0, 63), false],
      ['Front desk PC', `${CODE}0`, false],
      ['Front desk PC', `  ${CODE}  `, true],
      ['', CODE, false],
    ];
    for (const [name, code, enabled] of cases) {
      await deviceLabel(page).fill(name);
      await claimToken(page).fill(code);
      expect([name, code.length, await pair.isEnabled()]).toEqual([name, code.length, enabled]);
    }
    // The field takes no more than 80 characters.
    await deviceLabel(page).fill('');
    await deviceLabel(page).pressSequentially('x'.repeat(85));
    await expect(deviceLabel(page).inputValue()).resolves.toBe('x'.repeat(80));
    expect(shell.commands().filter((command) => command === 'enroll_desktop_device')).toEqual([]);
  });

  it('says under the code field what a code looks like while it holds text that cannot be one', async () => {
    const shell = new FakeShell();
    shell.enrollment = unpaired();
    const page = await openWithShell(shell, { ready: card });
    const hint = card(page).locator('#claim-token-hint');
    await deviceLabel(page).fill('Front desk PC');
    const cases: Array<[string, string, boolean]> = [
      ['empty', '', false],
      ['upper-case letters', CODE.toUpperCase(), true],
      ['a space inside', `${CODE.slice(0, 30)} ${CODE.slice(31)}`, true],
      ['too short', CODE.slice(0, 63), true],
      ['a code with spaces around it', `  ${CODE} `, false],
    ];
    for (const [name, code, shown] of cases) {
      await claimToken(page).fill(code);
      expect([name, await hint.count()]).toEqual([name, shown ? 1 : 0]);
      if (!shown) continue;
      await expect(hint.textContent()).resolves.toBe(
        'A pairing code is 64 characters: digits 0-9 and lower-case letters a-f, with no spaces.',
      );
      // Read out with the field, and below it.
      await expect(claimToken(page).getAttribute('aria-describedby')).resolves.toBe('claim-token-hint');
      const [field, below] = await Promise.all([claimToken(page).boundingBox(), hint.boundingBox()]);
      expect(below!.y).toBeGreaterThan(field!.y + field!.height - 1);
      expect(below!.x).toBe(field!.x);
      await expect(button(page, 'Pair this PC').isEnabled()).resolves.toBe(false);
    }
  });

  it('sends the trimmed drafts, keeps the name, clears the code and shows the paired card', async () => {
    const shell = new FakeShell();
    const paired = shell.enrollment;
    shell.enrollment = unpaired();
    const page = await openWithShell(shell, { ready: card });
    await deviceLabel(page).fill('  Front desk PC ');
    await claimToken(page).fill(` ${CODE}\t`);

    const held = shell.hold('enroll_desktop_device');
    await button(page, 'Pair this PC').click();
    const call = await held.called;
    expect(call.args).toEqual({ input: { claimToken: CODE, workerLabel: 'Front desk PC' } });
    expect((await controlStates(page)).every((disabled) => disabled)).toBe(true);
    held.answer(paired);

    await successNotice(page).getByText('This PC is paired with your Crewnest.', { exact: true }).waitFor();
    await expect(card(page).locator('h2').textContent()).resolves.toBe('Front desk PC');
    await expect(page.locator('header').getByText('Connected').isVisible()).resolves.toBe(true);
    await expect(page.locator('#device-label').count()).resolves.toBe(0);
    // No runtime reload after pairing.
    expect(shell.commands().filter((command) => command === 'get_runtime_snapshot')).toHaveLength(1);

    // Unpaired again, the form shows the name as it was left and an empty code.
    await button(page, 'Unpair this PC').click();
    shell.once('forget_desktop_enrollment', async () => unpaired());
    await button(page, 'Unpair').click();
    await successNotice(page).getByText('This PC is unpaired. You can also remove it in Crewnest.').waitFor();
    await expect(deviceLabel(page).inputValue()).resolves.toBe('  Front desk PC ');
    await expect(claimToken(page).inputValue()).resolves.toBe('');
  });

  it('shows a refusal verbatim and keeps both drafts', async () => {
    const shell = new FakeShell();
    shell.enrollment = unpaired();
    const page = await openWithShell(shell, { ready: card });
    await deviceLabel(page).fill('Front desk PC');
    await claimToken(page).fill(CODE);
    const message = 'This one-time token was already used. Create a new one in Crewnest.';
    shell.refuseOnce('enroll_desktop_device', message);
    await button(page, 'Pair this PC').click();

    await failureNotice(page).getByText(message, { exact: true }).waitFor();
    await expect(successNotice(page).count()).resolves.toBe(0);
    await expect(deviceLabel(page).inputValue()).resolves.toBe('Front desk PC');
    await expect(claimToken(page).inputValue()).resolves.toBe(CODE);
    await expect(button(page, 'Pair this PC').isEnabled()).resolves.toBe(true);
    await expect(card(page).locator('h2').textContent()).resolves.toBe('Pair this PC with Crewnest');
  });
});

describe('unpairing this PC', () => {
  it('asks first, and Cancel sends nothing', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell, { ready: card });
    await button(page, 'Unpair this PC').click();
    await expect(card(page).locator('button').allTextContents()).resolves.toEqual(['Check for updates', 'Unpair', 'Cancel']);
    await expect(button(page, 'Unpair').getAttribute('class')).resolves.toContain('btn--destructive');
    await button(page, 'Cancel').click();
    await expect(card(page).locator('button').allTextContents()).resolves.toEqual(['Check for updates', 'Unpair this PC']);
    expect(shell.commands().sort()).toEqual(['get_autostart', 'get_enrollment_snapshot', 'get_runtime_snapshot']);
    await expect(successNotice(page).count()).resolves.toBe(0);
  });

  it('takes the question back on Escape, as Cancel does', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell, { ready: card });
    await button(page, 'Unpair this PC').click();
    await button(page, 'Unpair').waitFor();
    await page.keyboard.press('Escape');
    await expect(card(page).locator('button').allTextContents()).resolves.toEqual(['Check for updates', 'Unpair this PC']);
    // Also with the focus on the question's own button.
    await button(page, 'Unpair this PC').click();
    await button(page, 'Unpair').focus();
    await page.keyboard.press('Escape');
    await expect(card(page).locator('button').allTextContents()).resolves.toEqual(['Check for updates', 'Unpair this PC']);
    expect(shell.commands()).not.toContain('forget_desktop_enrollment');
  });

  it('unpairs on confirmation and keeps a found update on show', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell, { ready: card });
    await checkFindsRelease(shell, page);

    await button(page, 'Unpair this PC').click();
    shell.once('forget_desktop_enrollment', async () => unpaired());
    await button(page, 'Unpair').click();
    await successNotice(page).getByText('This PC is unpaired. You can also remove it in Crewnest.', { exact: true }).waitFor();
    await expect(card(page).locator('h2').textContent()).resolves.toBe('Pair this PC with Crewnest');
    await expect(page.locator('header').getByText('Connected').count()).resolves.toBe(0);
    await expect(page.getByTestId('pending-update').isVisible()).resolves.toBe(true);
    await expect(button(page, 'Unpair').count()).resolves.toBe(0);
  });

  it('shows a refusal verbatim and stays asking', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell, { ready: card });
    await button(page, 'Unpair this PC').click();
    shell.refuseOnce('forget_desktop_enrollment', 'The local enrollment record could not be read or saved.');
    await button(page, 'Unpair').click();
    await failureNotice(page).getByText('The local enrollment record could not be read or saved.', { exact: true }).waitFor();
    await expect(card(page).locator('button').allTextContents()).resolves.toEqual(['Check for updates', 'Unpair', 'Cancel']);
    await expect(button(page, 'Unpair').isEnabled()).resolves.toBe(true);
    await expect(card(page).locator('h2').textContent()).resolves.toBe('Front desk PC');
  });
});

describe('the update check', () => {
  const NOW = new Date('2025-02-01T12:00:00.000Z');

  const openAt = (shell: FakeShell) => openWithShell(shell, { ready: card, prepare: (page) => page.clock.setFixedTime(NOW) });

  it.each<[string, Partial<EnrollmentSnapshot>, unknown, string, boolean]>([
    ['an eligible PC with a newer release', { policy: policy(), eligibleForTarget: true }, release, 'An update is ready.', true],
    ['an eligible PC with nothing newer', { policy: policy(), eligibleForTarget: true }, null, 'You have the latest version.', true],
    [
      'a PC outside the rollout below an enforced minimum',
      { policy: policy({ minimumVersion: '0.2.0', enforcementAfter: '2025-02-01T11:00:00Z' }), eligibleForTarget: false },
      release,
      'A required update is ready.',
      true,
    ],
    [
      'a minimum whose enforcement is still to come',
      { policy: policy({ minimumVersion: '0.2.0', enforcementAfter: '2025-02-01T13:00:00Z' }), eligibleForTarget: null },
      release,
      'You have the latest version available to you.',
      false,
    ],
    ['a PC outside the rollout', { policy: policy(), eligibleForTarget: false }, release, 'You have the latest version available to you.', false],
    [
      'a policy without a target, even with a minimum enforced',
      { policy: policy({ targetVersion: null, minimumVersion: '9.0.0', enforcementAfter: '2025-01-01T00:00:00Z' }), eligibleForTarget: true },
      release,
      'You have the latest version.',
      false,
    ],
  ])('%s', async (_case, report, found, message, asksUpdater) => {
    const shell = new FakeShell();
    const page = await openAt(shell);
    shell.once('report_desktop_device_status', async () => ({ ...shell.enrollment, ...report }));
    shell.once('plugin:updater|check', async () => found);
    await button(page, 'Check for updates').click();
    await successNotice(page).getByText(message, { exact: true }).waitFor();

    const updaterCalls = shell.calls.filter((call) => call.command.startsWith('plugin:'));
    expect(updaterCalls).toEqual(asksUpdater ? [{ command: 'plugin:updater|check', args: {} }] : []);
    const pendingShown = asksUpdater && found != null;
    await expect(page.getByTestId('pending-update').count()).resolves.toBe(pendingShown ? 1 : 0);
    if (pendingShown) {
      await expect(page.getByTestId('pending-update').textContent()).resolves.toBe(
        'Version 0.2.0 is readyYou have 0.1.2.Faster start and a clearer break timer.Install and restart',
      );
    }
  });

  it('shows the fixed text when the status report or the updater fails, and clears the found update', async () => {
    const shell = new FakeShell();
    const page = await openAt(shell);
    await checkFindsRelease(shell, page);

    shell.refuseOnce('report_desktop_device_status', 'The enrollment service could not be reached. Check the network and try again.');
    await button(page, 'Check for updates').click();
    await failureNotice(page).getByText('Could not check for updates. Try again later.', { exact: true }).waitFor();
    await expect(page.getByTestId('pending-update').count()).resolves.toBe(0);
    await expect(successNotice(page).count()).resolves.toBe(0);

    shell.once('report_desktop_device_status', async () => eligible(shell));
    shell.refuseOnce('plugin:updater|check', 'The update channel could not be reached.');
    await button(page, 'Check for updates').click();
    await failureNotice(page).getByText('Could not check for updates. Try again later.', { exact: true }).waitFor();
    await expect(page.getByTestId('pending-update').count()).resolves.toBe(0);
    await expect(button(page, 'Check for updates').isEnabled()).resolves.toBe(true);
  });

  it('installs the found release, keeps the check notice and every control off, then restarts', async () => {
    const shell = new FakeShell();
    const page = await openAt(shell);
    await checkFindsRelease(shell, page);
    expect(await seriousAccessibilityFindings(page)).toEqual([]);

    const held = shell.hold('plugin:updater|download_and_install');
    await button(page, 'Install and restart').click();
    expect((await held.called).args).toEqual({ version: '0.2.0' });
    await expect(successNotice(page).getByText('An update is ready.').isVisible()).resolves.toBe(true);
    expect((await controlStates(page)).every((disabled) => disabled)).toBe(true);
    held.answer(null);

    await expect.poll(() => shell.commands().at(-1)).toBe('plugin:process|restart');
    expect(shell.commands().filter((command) => command.startsWith('plugin:'))).toEqual([
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    // An installation whose restart returns leaves the screen waiting, never half enabled.
    expect((await controlStates(page)).every((disabled) => disabled)).toBe(true);
    await expect(successNotice(page).getByText('An update is ready.').isVisible()).resolves.toBe(true);
  });

  it('shows the fixed text when installing fails, and lets it be tried again', async () => {
    const shell = new FakeShell();
    const page = await openAt(shell);
    await checkFindsRelease(shell, page);

    shell.refuseOnce('plugin:updater|download_and_install', "The update's signature is not valid, so it was not installed.");
    await button(page, 'Install and restart').click();
    await failureNotice(page).getByText('The signed update could not be installed.', { exact: true }).waitFor();
    await expect(successNotice(page).getByText('An update is ready.').isVisible()).resolves.toBe(true);
    await expect(page.getByTestId('pending-update').isVisible()).resolves.toBe(true);
    await expect(button(page, 'Install and restart').isEnabled()).resolves.toBe(true);
    expect(shell.commands()).not.toContain('plugin:process|restart');

    await button(page, 'Install and restart').click();
    await expect.poll(() => shell.commands().at(-1)).toBe('plugin:process|restart');
    await expect(failureNotice(page).count()).resolves.toBe(0);
  });
});
