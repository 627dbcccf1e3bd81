import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  activityBadges,
  activityTitles,
  button,
  openPage,
  pauseClockAt,
  previewUrl,
  seriousAccessibilityFindings,
  successNotice,
} from './harness';

const workContext = (page: Page) => page.locator('#work-context');
const note = (page: Page) => page.locator('#worker-note');
const timer = (page: Page) => page.getByTestId('session-timer');

async function expectSaved(page: Page, text: string) {
  await successNotice(page).getByText(text, { exact: true }).waitFor();
}

describe('browser preview through a working day', () => {
  it('clocks in, switches, takes a break, adds a note and clocks out', async () => {
    const { page, problems } = await openPage((page) => pauseClockAt(page, '2025-01-31T08:00:00.000Z'));
    await page.goto(previewUrl());
    await page.clock.runFor(10);

    // Idle: nothing recorded yet.
    await page.getByText('No time recorded yet. Press Start work to begin.').waitFor();
    const header = page.locator('header');
    await expect(header.getByText('Off clock').isVisible()).resolves.toBe(true);
    await expect(header.getByText('Browser preview').isVisible()).resolves.toBe(true);
    await expect(header.getByText('Connected').count()).resolves.toBe(0);
    await expect(page.getByText('Not working', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(timer(page).textContent()).resolves.toBe('00:00:00');
    await expect(page.getByText('Not started', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('Pair this PC with Crewnest').isVisible()).resolves.toBe(true);
    await expect(page.getByText('Get a pairing code from Crewnest, then paste it here. Version 0.1.0.').isVisible()).resolves.toBe(true);
    await expect(page.getByText('0 waiting to sync', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('0 synced', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.getByTestId('sync-status').textContent()).resolves.toBe('Your time saves on this PC and syncs once it is paired.');
    await expect(button(page, 'Sync now').isDisabled()).resolves.toBe(true);
    await expect(note(page).isDisabled()).resolves.toBe(true);
    await expect(page.getByLabel('What are you working on?').isEditable()).resolves.toBe(true);
    await expect(button(page, 'Start work').isDisabled()).resolves.toBe(true);
    await workContext(page).fill('   ');
    await expect(button(page, 'Start work').isDisabled()).resolves.toBe(true);

    // Clock in.
    await workContext(page).fill('Front desk');
    await button(page, 'Start work').click();
    await expectSaved(page, 'Started work saved.');
    await expect(header.getByText('Working', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.locator('#session-status').textContent()).resolves.toBe('Working');
    await expect(page.getByLabel('Switch to').inputValue()).resolves.toBe('Front desk');
    await expect(timer(page).textContent()).resolves.toBe('00:00:00');
    await page.clock.runFor(65_000);
    await expect(timer(page).textContent()).resolves.toBe('00:01:05');
    const metaLine = page.locator('.activity__row .activity__meta').first();
    await expect(metaLine.textContent()).resolves.toMatch(/^8:00:00\sAM · Front desk$/);

    // Switch: not to the context already in force.
    await expect(button(page, 'Switch task').isDisabled()).resolves.toBe(true);
    await workContext(page).fill('  Front desk ');
    await expect(button(page, 'Switch task').isDisabled()).resolves.toBe(true);
    await workContext(page).fill('Stockroom');
    await button(page, 'Switch task').click();
    await expectSaved(page, 'Switched context saved.');
    await expect(page.locator('.session__context').textContent()).resolves.toBe('Stockroom');
    await expect(timer(page).textContent()).resolves.toBe('00:00:00');

    // A typed note goes with the next event and is then emptied.
    await note(page).fill('Delivery arrived early');
    await button(page, 'Start break').click();
    await expectSaved(page, 'Started break saved.');
    await expect(note(page).inputValue()).resolves.toBe('');
    await expect(page.locator('#session-status').textContent()).resolves.toBe('Break in progress');
    await expect(header.getByText('On break', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(workContext(page).isDisabled()).resolves.toBe(true);
    await expect(workContext(page).inputValue()).resolves.toBe('Stockroom');
    await expect(page.getByLabel('What are you working on?').count()).resolves.toBe(1);

    await page.clock.runFor(15 * 60_000);
    await expect(timer(page).textContent()).resolves.toBe('00:15:00');
    await button(page, 'End break').click();
    await expectSaved(page, 'Ended break saved.');

    await expect(button(page, 'Add note').isDisabled()).resolves.toBe(true);
    await note(page).fill('   ');
    await expect(button(page, 'Add note').isDisabled()).resolves.toBe(true);
    await note(page).fill('Counted aisle 4 twice');
    await button(page, 'Add note').click();
    await expectSaved(page, 'Added note saved.');
    await expect(note(page).inputValue()).resolves.toBe('');

    await button(page, 'Stop work').click();
    await expectSaved(page, 'Stopped work saved.');
    await expect(header.getByText('Off clock').isVisible()).resolves.toBe(true);
    await expect(timer(page).textContent()).resolves.toBe('00:00:00');
    await expect(note(page).isDisabled()).resolves.toBe(true);
    // The work-context draft stays as typed.
    await expect(workContext(page).inputValue()).resolves.toBe('Stockroom');

    // Newest first, each still waiting in the local queue.
    expect(await activityTitles(page)).toEqual([
      'Stopped work',
      'Added note',
      'Ended break',
      'Started break',
      'Switched context',
      'Started work',
    ]);
    expect(await activityBadges(page)).toEqual(Array(6).fill('Queued locally'));
    const rows = page.locator('.activity__row');
    await expect(rows.nth(1).locator('.activity__note').textContent()).resolves.toBe('Counted aisle 4 twice');
    await expect(rows.nth(3).locator('.activity__note').textContent()).resolves.toBe('Delivery arrived early');
    await expect(rows.nth(0).locator('.activity__note').count()).resolves.toBe(0);
    await expect(page.getByText('6 waiting to sync', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(page.locator('.activity .badge--danger').count()).resolves.toBe(0);
    await expect(button(page, 'Sync now').isDisabled()).resolves.toBe(true);

    expect(problems).toEqual({ errors: [], policyViolations: [], outsideRequests: [] });
  });

  it('uses the shipped Geist faces from its own origin', async () => {
    const { page, problems } = await openPage();
    await page.goto(previewUrl());
    await page.getByText('No time recorded yet. Press Start work to begin.').waitFor();
    await page.evaluate(() => document.fonts.ready);
    const loaded = await page.evaluate(() =>
      Array.from(document.fonts)
        .filter((face) => face.status === 'loaded')
        .map((face) => face.family.replaceAll('"', '')),
    );
    expect(new Set(loaded)).toEqual(new Set(['Geist Variable', 'Geist Mono Variable']));
    expect(problems).toEqual({ errors: [], policyViolations: [], outsideRequests: [] });
  });

  it('has no serious accessibility findings while idle, working and on break', async () => {
    const { page } = await openPage();
    await page.goto(previewUrl());
    await page.getByText('No time recorded yet. Press Start work to begin.').waitFor();
    expect(await seriousAccessibilityFindings(page)).toEqual([]);

    await workContext(page).fill('Front desk');
    await button(page, 'Start work').click();
    await note(page).fill('Quiet morning');
    await button(page, 'Add note').click();
    await expectSaved(page, 'Added note saved.');
    expect(await seriousAccessibilityFindings(page)).toEqual([]);

    await button(page, 'Start break').click();
    await expectSaved(page, 'Started break saved.');
    expect(await seriousAccessibilityFindings(page)).toEqual([]);
  });
});

describe('the status dot', () => {
  // Its colour at each of the next `seconds` whole seconds of the page's clock.
  async function dotColours(page: Page, seconds: number): Promise<string[]> {
    const colours: string[] = [];
    for (let second = 0; second < seconds; second += 1) {
      await page.clock.runFor(1000);
      colours.push(await page.locator('.session__status-dot').evaluate((dot) => getComputedStyle(dot).backgroundColor));
    }
    return colours;
  }

  async function startWorking(reducedMotion: 'reduce' | 'no-preference'): Promise<Page> {
    const { page } = await openPage(async (page) => {
      await page.emulateMedia({ reducedMotion });
      await pauseClockAt(page, '2025-01-31T08:00:00.000Z');
    });
    await page.goto(previewUrl());
    await page.clock.runFor(10);
    await workContext(page).fill('Front desk');
    await button(page, 'Start work').click();
    await expectSaved(page, 'Started work saved.');
    return page;
  }

  it('dims on every other second while working, on the page clock', async () => {
    const colours = await dotColours(await startWorking('no-preference'), 4);
    expect(new Set(colours).size).toBe(2);
    expect(colours[0]).not.toBe(colours[1]);
    expect(colours[0]).toBe(colours[2]);
    expect(colours[1]).toBe(colours[3]);
  });

  it('keeps one colour while working when the worker asks for reduced motion', async () => {
    const colours = await dotColours(await startWorking('reduce'), 4);
    expect(new Set(colours).size).toBe(1);
  });
});
