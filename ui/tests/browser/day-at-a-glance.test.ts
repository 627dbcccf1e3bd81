import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { DesktopEventKind } from '../../src/lib/types';
import { FakeShell } from './fake-shell';
import { button, failureNotice, openPage, openWithShell, pauseClockAt, previewUrl, seriousAccessibilityFindings, successNotice } from './harness';

// The browser runs in UTC with the en-US locale (scripts/chromium.mjs).

/** A shell whose recorded events take the times given; later ones take the time `setClock` sets. */
function shellWithHistory(steps: Array<[DesktopEventKind, string, string?]>) {
  let clock = new Date(0);
  const shell = new FakeShell(() => clock);
  const setClock = (at: string) => {
    clock = new Date(at);
  };
  const recorded = (async () => {
    for (const [kind, at, workContext] of steps) {
      clock = new Date(at);
      await shell.backend.recordEvent({ eventId: crypto.randomUUID(), kind, workContext: workContext ?? null });
    }
  })();
  return { shell, recorded, setClock };
}

async function openAt(shell: FakeShell, now: string): Promise<Page> {
  const page = await openWithShell(shell, { prepare: (page) => pauseClockAt(page, now) });
  await mainScreenTicking(page);
  return page;
}

/** Runs the start-up load, waits for the screen, then lets the page's clock tick once. */
async function mainScreenTicking(page: Page) {
  await page.clock.runFor(10);
  await page.getByText('Recent activity').waitFor();
  await page.clock.runFor(1);
}

/** Lets the clock run on while the page draws the figures that it draws a few paints after a tick. */
const figuresDrawn = (page: Page) => page.clock.runFor(100);
const totals = (page: Page) => page.getByTestId('day-totals').locator('dd').allTextContents();
const dayHeaders = (page: Page) =>
  page.locator('.activity__day').evaluateAll((rows) => rows.map((row) => (row as HTMLElement).innerText.replace(/\s+/g, ' ')));
const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent || 'body');
const reminder = (page: Page) => page.getByRole('status').filter({ hasText: 'Still clocked in?' });

describe('the day at a glance', () => {
  it('shows worked, break and week totals and a header for each day, counting up with the clock', { timeout: 60_000 }, async () => {
    const { shell, recorded, setClock } = shellWithHistory([
      ['start_work', '2025-01-11T09:00:00.000Z', 'Weekend cover'],
      ['stop_work', '2025-01-11T10:00:00.000Z'],
      ['start_work', '2025-01-13T09:00:00.000Z', 'Dock 4'],
      ['start_break', '2025-01-13T12:00:00.000Z'],
      ['end_break', '2025-01-13T12:30:00.000Z'],
      ['stop_work', '2025-01-13T17:00:00.000Z'],
      ['start_work', '2025-01-14T08:00:00.000Z', 'Dock 4'],
      ['start_break', '2025-01-14T10:00:00.000Z'],
    ]);
    await recorded;
    const page = await openAt(shell, '2025-01-14T10:15:00.000Z');

    await expect(page.getByTestId('day-totals').locator('dt').allTextContents()).resolves.toEqual([
      'Worked today',
      'Break today',
      'This week',
    ]);
    // Saturday's hour was last week: the week starts on Monday.
    expect(await totals(page)).toEqual(['2:00', '0:15', '9:30']);
    expect(await dayHeaders(page)).toEqual(['Today 2:00 worked', 'Yesterday 7:30 worked', 'Sat, Jan 11 1:00 worked']);
    // Each header stands right before its day's newest entry.
    const order = await page.locator('.activity__list > li').evaluateAll((rows) =>
      rows.map((row) => (row.classList.contains('activity__day') ? 'day' : row.querySelector('.activity__kind')!.textContent)),
    );
    expect(order).toEqual(['day', 'Started break', 'Started work', 'day', 'Stopped work', 'Ended break', 'Started break', 'Started work', 'day', 'Stopped work', 'Started work']);

    // The open break counts up; the worked figures stand still meanwhile.
    await page.clock.runFor(10 * 60_000);
    await figuresDrawn(page);
    expect(await totals(page)).toEqual(['2:00', '0:25', '9:30']);
    setClock('2025-01-14T10:25:00.000Z');
    await button(page, 'End break').click();
    await successNotice(page).getByText('Ended break saved.').waitFor();
    await page.clock.runFor(5 * 60_000);
    await figuresDrawn(page);
    expect((await totals(page))[0]).toBe('2:05');
    expect((await dayHeaders(page))[0]).toBe('Today 2:05 worked');
    // The accessibility check waits on timers of its own.
    await page.clock.resume();
    expect(await seriousAccessibilityFindings(page)).toEqual([]);
  });

  it('asks after a session open for more than twelve hours, and either stops it or keeps quiet', async () => {
    const { shell, recorded } = shellWithHistory([['start_work', '2025-01-13T07:30:00.000Z', 'Night stocktake']]);
    await recorded;
    const page = await openAt(shell, '2025-01-13T19:29:00.000Z');
    await expect(reminder(page).count()).resolves.toBe(0);

    await page.clock.runFor(2 * 60_000);
    await reminder(page).waitFor();
    await expect(reminder(page).locator('.notice__body p').textContent()).resolves.toMatch(
      /^You have been clocked in since Mon 7:30\sAM \(12 h 1 min\)\. If you forgot to clock out, stop work now and add a note saying when you really left\.$/,
    );
    // The accessibility check waits on timers of its own; from here on the clock runs.
    await page.clock.resume();
    expect(await seriousAccessibilityFindings(page)).toEqual([]);
    // Showing it recorded nothing.
    expect(shell.commands().filter((command) => command === 'record_worker_event')).toEqual([]);

    await button(page, "I'm still working").click();
    await expect(reminder(page).count()).resolves.toBe(0);
    expect(await focusedId(page)).toBe('work-context');
    expect(shell.commands().filter((command) => command === 'record_worker_event')).toEqual([]);

    // Until the page loads again.
    await page.reload();
    await mainScreenTicking(page);
    await reminder(page).waitFor();
    await page.locator('#worker-note').fill('Left at 16:00, forgot to clock out');
    await button(page, 'Stop work now').click();
    await successNotice(page).getByText('Stopped work saved.').waitFor();
    await expect(reminder(page).count()).resolves.toBe(0);
    const stops = shell.calls.filter((call) => call.command === 'record_worker_event').map((call) => call.args.input);
    expect(stops).toEqual([{ eventId: expect.any(String), kind: 'stop_work', note: 'Left at 16:00, forgot to clock out' }]);
    expect(await focusedId(page)).toBe('work-context');
  });

  it('off the clock, the day turns over at midnight itself; a session started then counts every second', async () => {
    const { shell, recorded, setClock } = shellWithHistory([
      ['start_work', '2025-01-14T20:00:00.000Z', 'Late shift'],
      ['stop_work', '2025-01-14T22:00:00.000Z'],
    ]);
    await recorded;
    const page = await openAt(shell, '2025-01-14T23:59:59.000Z');
    expect(await dayHeaders(page)).toEqual(['Today 2:00 worked']);
    expect(await totals(page)).toEqual(['2:00', '0:00', '2:00']);

    await page.clock.runFor(1_000);
    await figuresDrawn(page);
    expect(await dayHeaders(page)).toEqual(['Yesterday 2:00 worked']);
    expect(await totals(page)).toEqual(['0:00', '0:00', '2:00']);

    setClock('2025-01-15T00:00:00.500Z');
    await page.locator('#work-context').fill('Early shift');
    await button(page, 'Start work').click();
    await successNotice(page).getByText('Started work saved.').waitFor();
    await page.clock.runFor(3_000);
    await expect(page.getByTestId('session-timer').textContent()).resolves.toBe('00:00:02');
  });

  it('shows the preview with a sample session that began yesterday', async () => {
    const { page, problems } = await openPage();
    await page.goto(`${previewUrl()}?sample=session-since-yesterday`);
    await reminder(page).waitFor();
    await expect(page.locator('header').getByText('Browser preview').isVisible()).resolves.toBe(true);
    // 07:30 to midnight, less half an hour of break.
    expect((await dayHeaders(page)).at(-1)).toBe('Yesterday 16:00 worked');
    await button(page, 'Stop work now').click();
    await successNotice(page).getByText('Stopped work saved.').waitFor();
    await expect(reminder(page).count()).resolves.toBe(0);
    expect(problems).toEqual({ errors: [], policyViolations: [], outsideRequests: [] });
  });
});

describe('keyboard', () => {
  it('Enter in each field presses its button, and the focus lands on a control after each action', async () => {
    const { page } = await openPage();
    await page.goto(previewUrl());
    await page.getByText('No time recorded yet. Press Start work to begin.').waitFor();
    const context = page.locator('#work-context');
    const note = page.locator('#worker-note');

    // Nothing to press yet: Enter does nothing.
    await context.press('Enter');
    await context.fill('Front desk');
    await context.press('Enter');
    await successNotice(page).getByText('Started work saved.').waitFor();
    expect(await focusedId(page)).toBe('work-context');

    await context.fill('Stockroom');
    await context.press('Enter');
    await successNotice(page).getByText('Switched context saved.').waitFor();
    expect(await focusedId(page)).toBe('work-context');
    await expect(page.locator('.session__context').textContent()).resolves.toBe('Stockroom');

    // Enter with an empty note presses nothing and adds no line.
    await note.press('Enter');
    await expect(note.inputValue()).resolves.toBe('');
    await note.fill('Counted aisle 4');
    await note.press('Enter');
    await successNotice(page).getByText('Added note saved.').waitFor();
    expect(await focusedId(page)).toBe('worker-note');
    await expect(note.inputValue()).resolves.toBe('');

    // A button pressed from the keyboard: the one that takes its place gets the focus.
    await button(page, 'Start break').focus();
    await page.keyboard.press('Enter');
    await successNotice(page).getByText('Started break saved.').waitFor();
    expect(await focusedId(page)).toBe('End break');
    await page.keyboard.press('Space');
    await successNotice(page).getByText('Ended break saved.').waitFor();
    // Back at work the focus is in the work-context field, where Enter starts no second break.
    expect(await focusedId(page)).toBe('work-context');
    await page.keyboard.press('Enter');
    await expect(page.locator('header').getByText('Working').isVisible()).resolves.toBe(true);

    await button(page, 'Stop work').focus();
    await page.keyboard.press('Enter');
    await successNotice(page).getByText('Stopped work saved.').waitFor();
    expect(await focusedId(page)).toBe('work-context');
    expect(await page.locator('.activity__kind').allTextContents()).toEqual([
      'Stopped work',
      'Ended break',
      'Started break',
      'Added note',
      'Switched context',
      'Started work',
    ]);
  });

  it('Enter in the pairing code field pairs once the code is whole, and a failure keeps the focus there', async () => {
    const shell = new FakeShell();
    shell.enrollment = { ...shell.enrollment, enrolled: false, workerLabel: null };
    const page = await openWithShell(shell, { ready: (page) => page.locator('#claim-token') });
    const code = page.locator('#claim-token');
    await page.locator('#device-label').fill('Front desk PC');
    await code.fill('abc');
    await code.press('Enter');
    expect(shell.commands()).not.toContain('enroll_desktop_device');

    shell.refuseOnce('enroll_desktop_device', 'This pairing code is not valid. Create a new one-time token in Crewnest.');
    await code.fill('ab'.repeat(32));
    await code.press('Enter');
    await failureNotice(page).getByText('This pairing code is not valid.', { exact: false }).waitFor();
    expect(await focusedId(page)).toBe('claim-token');

    shell.once('enroll_desktop_device', async () => {
      shell.enrollment = { ...shell.enrollment, enrolled: true, workerLabel: 'Front desk PC' };
      return shell.enrollment;
    });
    await code.press('Enter');
    await successNotice(page).getByText('This PC is paired with your Crewnest.').waitFor();
    expect(await focusedId(page)).toBe('Check for updates');
  });

  it('every focusable control on the dark panel shows a ring of at least 2 px at 3:1 or more', async () => {
    const { page } = await openPage();
    await page.goto(previewUrl());
    await page.locator('#work-context').fill('Front desk');
    await button(page, 'Start work').click();
    await successNotice(page).getByText('Started work saved.').waitFor();
    await page.locator('#work-context').fill('Stockroom');
    await page.locator('#worker-note').fill('Quiet');

    // Walk the panel with Tab, as a keyboard user does.
    await page.locator('#work-context').focus();
    await page.keyboard.press('Shift+Tab');
    const seen: Array<{ name: string; ring: string | null }> = [];
    for (let step = 0; step < 12; step += 1) {
      await page.keyboard.press('Tab');
      const found = await page.evaluate(measureFocusRing);
      if (found == null) continue;
      if (seen.some((entry) => entry.name === found.name)) break;
      seen.push(found);
    }
    expect(seen.map((entry) => entry.name)).toEqual(['work-context', 'worker-note', 'Switch task', 'Start break', 'Add note', 'Stop work']);
    expect(seen.filter((entry) => entry.ring == null).map((entry) => entry.name)).toEqual([]);
  });
});

/**
 * For the focused control inside the session panel: its name and the ring found, or null when it
 * is outside the panel. A ring is a box-shadow layer or an outline at least 2 px wide whose colour
 * has a contrast of 3:1 or more against the panel.
 */
async function measureFocusRing(): Promise<{ name: string; ring: string | null } | null> {
  // Let any colour transition of the newly focused control finish first: it starts on the next
  // frame, and however long a loaded machine takes, its end is what is measured.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const element = document.activeElement as HTMLElement | null;
  await Promise.all((element?.getAnimations() ?? []).map((animation) => animation.finished));
  const panel = element?.closest('.session');
  if (element == null || panel == null) return null;
  const parse = (text: string) => {
    const [r, g, b, a] = text.match(/[\d.]+/g)!.map(Number);
    return { r: r!, g: g!, b: b!, a: a ?? 1 };
  };
  const backdrop = parse(getComputedStyle(panel).backgroundColor);
  const luminance = ({ r, g, b }: { r: number; g: number; b: number }) => {
    const channel = (value: number) => {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const contrast = (text: string) => {
    const colour = parse(text);
    const over = (front: number, back: number) => front * colour.a + back * (1 - colour.a);
    const mixed = { r: over(colour.r, backdrop.r), g: over(colour.g, backdrop.g), b: over(colour.b, backdrop.b) };
    const [light, dark] = [luminance(mixed), luminance(backdrop)].sort((x, y) => y - x);
    return (light! + 0.05) / (dark! + 0.05);
  };
  const style = getComputedStyle(element);
  const name = element.id || element.textContent!.trim();
  if (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 && contrast(style.outlineColor) >= 3) {
    return { name, ring: `outline ${style.outlineWidth} ${style.outlineColor}` };
  }
  if (style.boxShadow !== 'none') {
    const layers = style.boxShadow.split(/,(?![^(]*\))/).map((layer) => {
      const colour = layer.match(/rgba?\([^)]*\)/)![0];
      const lengths = layer.replace(colour, '').trim().split(/\s+/).map(parseFloat);
      return { colour, spread: lengths[3] ?? 0 };
    });
    layers.sort((x, y) => x.spread - y.spread);
    let inner = 0;
    for (const layer of layers) {
      if (layer.spread - inner >= 2 && contrast(layer.colour) >= 3) return { name, ring: `${layer.spread - inner}px ${layer.colour}` };
      inner = Math.max(inner, layer.spread);
    }
  }
  return { name, ring: null };
}
