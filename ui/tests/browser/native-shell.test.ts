import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FakeShell } from './fake-shell';
import {
  activityBadges,
  button,
  controlStates,
  failureNotice,
  openPage,
  openWithShell,
  pauseClockAt,
  previewUrl,
  seriousAccessibilityFindings,
  successNotice,
} from './harness';

async function mainScreen(page: Page) {
  await page.getByText('Recent activity').waitFor();
}

describe('start-up inside the program', () => {
  it('shows the loading card until both snapshots arrive, then the screen with the current context', async () => {
    const shell = new FakeShell();
    await shell.backend.recordEvent({ eventId: crypto.randomUUID(), kind: 'start_work', workContext: 'Till 2' });
    const held = shell.hold('get_runtime_snapshot');
    const page = await openWithShell(shell);
    await held.called;
    await page.getByText('Opening the local encrypted queue…', { exact: true }).waitFor();
    expect(await seriousAccessibilityFindings(page)).toEqual([]);

    held.answer();
    await mainScreen(page);
    await expect(page.locator('#work-context').inputValue()).resolves.toBe('Till 2');
    const header = page.locator('header');
    await expect(header.getByText('Saved securely on this PC').isVisible()).resolves.toBe(true);
    await expect(header.getByText('Connected').isVisible()).resolves.toBe(true);
    await expect(header.getByText('Browser preview').count()).resolves.toBe(0);
    expect(shell.commands().sort()).toEqual(['get_autostart', 'get_enrollment_snapshot', 'get_runtime_snapshot']);
  });

  it('shows 00:00:00 until the clock first ticks, then the time since the last stretch began', async () => {
    const shell = new FakeShell(() => new Date('2025-01-31T07:00:00.000Z'));
    await shell.backend.recordEvent({ eventId: crypto.randomUUID(), kind: 'start_work', workContext: 'Till 2' });
    const page = await openWithShell(shell, { prepare: (page) => pauseClockAt(page, '2025-01-31T08:00:00.000Z') });
    // Runs the start-up load; the answer arrives after this, and the clock stands still.
    await page.clock.runFor(1);
    await mainScreen(page);
    const timer = page.getByTestId('session-timer');
    await expect(timer.textContent()).resolves.toBe('00:00:00');
    await page.clock.runFor(1000);
    await expect(timer.textContent()).resolves.toBe('01:00:01');
  });

  it('shows the fixed failure text when the native side refuses', async () => {
    const shell = new FakeShell();
    shell.refuseOnce('get_runtime_snapshot', 'The local queue is unavailable because its lock was poisoned.');
    const { page, problems } = await openPage((page) => shell.install(page));
    await page.goto(previewUrl());
    const notice = failureNotice(page);
    await notice.getByText('Local runtime unavailable').waitFor();
    await expect(notice.textContent()).resolves.toBe('Local runtime unavailableThe local runtime could not be opened.');
    await expect(page.getByText('Recent activity').count()).resolves.toBe(0);
    await expect(page.getByRole('button').count()).resolves.toBe(0);
    expect(await seriousAccessibilityFindings(page)).toEqual([]);
    expect(problems.policyViolations).toEqual([]);
  });
});

describe('recording through the command channel', () => {
  it('sends each event with a fresh id, the drafts as typed, and no context where none belongs', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell);
    await mainScreen(page);

    await page.locator('#work-context').fill('  Front desk ');
    await button(page, 'Start work').click();
    await successNotice(page).getByText('Started work saved.').waitFor();
    await page.locator('#worker-note').fill('Leaving early ');
    await button(page, 'Stop work').click();
    await successNotice(page).getByText('Stopped work saved.').waitFor();

    const inputs = shell.calls
      .filter((call) => call.command === 'record_worker_event')
      .map((call) => call.args.input as Record<string, unknown>);
    expect(inputs).toEqual([
      { eventId: expect.any(String), kind: 'start_work', workContext: '  Front desk ' },
      { eventId: expect.any(String), kind: 'stop_work', note: 'Leaving early ' },
    ]);
    for (const input of inputs) {
      expect(input.eventId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
    expect(inputs[0]!.eventId).not.toBe(inputs[1]!.eventId);
  });

  it('disables every control while a command runs and sends one command per press', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell);
    await mainScreen(page);
    await page.locator('#work-context').fill('Front desk');

    const held = shell.hold('record_worker_event');
    await button(page, 'Start work').click();
    await held.called;
    const states = await controlStates(page);
    expect(states.length).toBeGreaterThanOrEqual(4); // two fields, Start work, Sync now
    expect(states.every((disabled) => disabled)).toBe(true);
    await button(page, 'Start work').click({ force: true });

    held.answer();
    await successNotice(page).getByText('Started work saved.').waitFor();
    expect(shell.commands().filter((command) => command === 'record_worker_event')).toHaveLength(1);
    await expect(page.locator('#work-context').isDisabled()).resolves.toBe(false);
  });

  it('shows a refusal verbatim, refreshes the queue and keeps both drafts', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell);
    await mainScreen(page);
    await page.locator('#work-context').fill('Front desk');
    await button(page, 'Start work').click();
    await successNotice(page).getByText('Started work saved.').waitFor();

    // Something else recorded an event meanwhile; the refresh after the refusal shows it.
    await shell.backend.recordEvent({ eventId: crypto.randomUUID(), kind: 'start_break' });
    const message = 'Keep the worker note under 1000 characters.';
    shell.refuseOnce('record_worker_event', message);
    await page.locator('#worker-note').fill('A long note');
    await page.locator('#work-context').fill('Stockroom');
    const before = shell.calls.length;
    await button(page, 'Add note').click();

    const notice = failureNotice(page);
    await notice.getByText(message, { exact: true }).waitFor();
    await expect(notice.getByText("That didn't work", { exact: true }).isVisible()).resolves.toBe(true);
    await expect(successNotice(page).count()).resolves.toBe(0);
    expect(shell.commands().slice(before)).toEqual(['record_worker_event', 'get_runtime_snapshot']);
    await expect(page.locator('#session-status').textContent()).resolves.toBe('Break in progress');
    await expect(page.locator('#worker-note').inputValue()).resolves.toBe('A long note');
    await expect(page.locator('#work-context').inputValue()).resolves.toBe('Stockroom');
    await expect(button(page, 'Add note').isEnabled()).resolves.toBe(true);

    // The next action clears the failure.
    await button(page, 'End break').click();
    await successNotice(page).getByText('Ended break saved.').waitFor();
    await expect(failureNotice(page).count()).resolves.toBe(0);
  });
});

describe('answers the screen cannot read', () => {
  it('shows what is wrong, keeps the last good screen and asks nothing again', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell);
    await mainScreen(page);
    await page.locator('#work-context').fill('Front desk');
    await button(page, 'Start work').click();
    await successNotice(page).getByText('Started work saved.').waitFor();

    // The event is stored, but the answer lists it out of order and without its time.
    shell.once('record_worker_event', async (args) => {
      const snapshot = await shell.runtimeSnapshot();
      await shell.backend.recordEvent(args.input as never);
      const { occurredAt: _dropped, ...broken } = (await shell.runtimeSnapshot()).events[0]!;
      return { ...snapshot, runtime: { ...snapshot.runtime, mode: 'break' }, events: [...snapshot.events, broken] };
    });
    const before = shell.calls.length;
    await button(page, 'Start break').click();

    await failureNotice(page)
      .getByText("The desktop program's answer could not be read: events[1].occurredAt is missing.", { exact: true })
      .waitFor();
    expect(shell.commands().slice(before)).toEqual(['record_worker_event']);
    await expect(page.locator('#session-status').textContent()).resolves.toBe('Working');
    await expect(page.locator('.activity__kind').allTextContents()).resolves.toEqual(['Started work']);
    await expect(button(page, 'Start break').isEnabled()).resolves.toBe(true);
  });

  it('shows the start-up failure with what is wrong when the first answer cannot be read', async () => {
    const shell = new FakeShell();
    shell.once('get_enrollment_snapshot', async () => ({ ...shell.enrollment, enrolled: 'yes' }));
    const page = await openWithShell(shell);
    await failureNotice(page).getByText('Local runtime unavailable').waitFor();
    await expect(failureNotice(page).textContent()).resolves.toBe(
      "Local runtime unavailableThe desktop program's answer could not be read: enrolled is not true or false.",
    );
  });
});

describe('activity card with a paired PC', () => {
  async function queuedDay(shell: FakeShell) {
    await shell.backend.recordEvent({ eventId: crypto.randomUUID(), kind: 'start_work', workContext: 'Front desk' });
    await shell.backend.recordEvent({ eventId: crypto.randomUUID(), kind: 'worker_note', note: 'Till short by 2' });
  }

  it('syncs queued events and shows each receipt', async () => {
    const shell = new FakeShell();
    await queuedDay(shell);
    const page = await openWithShell(shell);
    await mainScreen(page);
    await expect(page.getByTestId('sync-status').textContent()).resolves.toBe('Not synced yet.');
    const sync = button(page, 'Sync now');
    await expect(sync.isEnabled()).resolves.toBe(true);
    await expect(sync.getAttribute('class')).resolves.toContain('btn--primary');

    const synced = await shell.runtimeSnapshot();
    synced.events[0]!.lifecycle = 'synced';
    synced.events[1]!.lifecycle = 'synced';
    synced.queueCounts = { ...synced.queueCounts, pending: 0, queued: 0, synced: 2 };
    synced.syncMetadata.lastSuccessfulSyncAt = '2025-01-31T09:30:05.000Z';
    const held = shell.hold('sync_worker_events');
    await sync.click();
    await held.called;
    await expect(sync.isDisabled()).resolves.toBe(true);
    held.answer(synced);

    await successNotice(page).getByText('Your time is synced.', { exact: true }).waitFor();
    expect(await activityBadges(page)).toEqual(['Server receipt stored', 'Server receipt stored']);
    await expect(page.getByText('2 synced', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('0 waiting to sync', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByTestId('sync-status').textContent()).resolves.toMatch(/^Last synced 9:30:05\sAM$/);
    await expect(sync.isDisabled()).resolves.toBe(true);
  });

  it('shows a failed sync and the state the attempt left behind', async () => {
    const shell = new FakeShell();
    await queuedDay(shell);
    const page = await openWithShell(shell);
    await mainScreen(page);

    const after = await shell.runtimeSnapshot();
    Object.assign(after.events[0]!, {
      lifecycle: 'rejected',
      lastError: 'The hosted service rejected this event.',
      serverReviewReasonCodes: ['overlapping_shift', 'late_entry'],
    });
    Object.assign(after.events[1]!, { serverReviewReasonCodes: ['late_entry'] });
    after.queueCounts = { ...after.queueCounts, pending: 1, queued: 1, rejected: 1 };
    const message = 'The enrollment service could not be reached. Check the network and try again.';
    shell.refuseOnce('sync_worker_events', message);
    shell.once('get_runtime_snapshot', async () => after);
    await button(page, 'Sync now').click();

    await failureNotice(page).getByText(message, { exact: true }).waitFor();
    expect(await activityBadges(page)).toEqual(['Needs worker review', 'Queued locally']);
    await expect(page.getByText('1 need review', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('1 waiting to sync', { exact: true }).isVisible()).resolves.toBe(true);
    const rows = page.locator('.activity__row');
    await expect(rows.nth(0).locator('.activity__error').textContent()).resolves.toBe('The hosted service rejected this event.');
    await expect(rows.nth(0).locator('.activity__review').textContent()).resolves.toBe(
      'Server review: overlapping_shift, late_entry. This does not change submitted or approved time.',
    );
    await expect(rows.nth(1).locator('.activity__review').textContent()).resolves.toBe(
      'Server review: late_entry. This does not change submitted or approved time.',
    );
    expect(await seriousAccessibilityFindings(page)).toEqual([]);
  });

  it('holds events while offline and keeps Sync now off', async () => {
    const shell = new FakeShell();
    await queuedDay(shell);
    await shell.backend.setNetworkMode('offline');
    const page = await openWithShell(shell);
    await mainScreen(page);
    expect(await activityBadges(page)).toEqual(['Held offline', 'Held offline']);
    await expect(page.locator('.activity').getByText('Offline', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('2 waiting to sync', { exact: true }).isVisible()).resolves.toBe(true);
    const sync = button(page, 'Sync now');
    await expect(sync.isDisabled()).resolves.toBe(true);
    await expect(sync.getAttribute('class')).resolves.toContain('btn--secondary');
  });

  it('is not connected when the build has no service, even with a pairing record', async () => {
    const shell = new FakeShell();
    shell.enrollment = { ...shell.enrollment, serviceConfigured: false };
    await queuedDay(shell);
    const page = await openWithShell(shell);
    await mainScreen(page);
    await expect(page.locator('header').getByText('Connected').count()).resolves.toBe(0);
    await expect(button(page, 'Sync now').isDisabled()).resolves.toBe(true);
    await expect(page.getByTestId('sync-status').textContent()).resolves.toBe(
      'Your time saves on this PC and syncs once it is paired.',
    );
  });
});
