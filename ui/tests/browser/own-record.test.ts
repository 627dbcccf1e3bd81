import { readFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import { FakeShell } from './fake-shell';
import { button, failureNotice, openPage, openWithShell, previewUrl, seriousAccessibilityFindings, successNotice } from './harness';

const card = (page: import('playwright-core').Page) => page.locator('.disclosure');
const autostartSwitch = (page: import('playwright-core').Page) => page.getByRole('switch', { name: 'Open when I sign in' });

describe('the worker’s own record inside the program', () => {
  it('asks the program to export, names the saved file, and shows a cancel and a failure as such', async () => {
    const shell = new FakeShell();
    const page = await openWithShell(shell, { ready: card });
    await button(page, 'Export my record').click();
    await successNotice(page).getByText('Your record was saved to tindlemarsh-record-2025-01-31.csv.', { exact: true }).waitFor();
    expect(shell.calls.filter((call) => call.command === 'export_worker_record')).toEqual([{ command: 'export_worker_record', args: {} }]);
    await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe('Export my record');

    // Cancelled: the earlier notice goes and nothing new shows.
    shell.once('export_worker_record', async () => ({ saved: false, fileName: null }));
    await button(page, 'Export my record').click();
    await expect.poll(() => successNotice(page).count()).toBe(0);
    await expect(failureNotice(page).count()).resolves.toBe(0);

    const message = 'Your record could not be saved: Permission denied';
    shell.refuseOnce('export_worker_record', message);
    await button(page, 'Export my record').click();
    await failureNotice(page).getByText(message, { exact: true }).waitFor();
    expect(await seriousAccessibilityFindings(page)).toEqual([]);
  });

  it('shows and flips the sign-in switch through the program, and keeps it when refused', async () => {
    const shell = new FakeShell();
    await shell.backend.setAutostart(true);
    const page = await openWithShell(shell, { ready: card });
    await expect(autostartSwitch(page).getAttribute('aria-checked')).resolves.toBe('true');

    await autostartSwitch(page).click();
    await expect.poll(() => autostartSwitch(page).getAttribute('aria-checked')).toBe('false');
    expect(shell.calls.filter((call) => call.command === 'set_autostart').map((call) => call.args)).toEqual([{ enabled: false }]);
    await expect(page.evaluate(() => document.activeElement?.id)).resolves.toBe('autostart');

    const message = 'Opening at sign-in could not be changed: Permission denied';
    shell.refuseOnce('set_autostart', message);
    await page.keyboard.press('Space');
    await failureNotice(page).getByText(message, { exact: true }).waitFor();
    await expect(autostartSwitch(page).getAttribute('aria-checked')).resolves.toBe('false');
  });
});

describe('the worker’s own record in the browser preview', () => {
  it('downloads the same CSV with every event, and keeps the switch in memory', async () => {
    const { page, problems } = await openPage();
    await page.goto(previewUrl());
    await page.locator('#work-context').fill('=Front desk');
    await button(page, 'Start work').click();
    await successNotice(page).getByText('Started work saved.').waitFor();
    await button(page, 'Stop work').click();
    await successNotice(page).getByText('Stopped work saved.').waitFor();

    const downloaded = page.waitForEvent('download');
    await button(page, 'Export my record').click();
    const download = await downloaded;
    expect(download.suggestedFilename()).toMatch(/^tindlemarsh-record-\d{4}-\d{2}-\d{2}\.csv$/);
    await successNotice(page).getByText(`Your record was saved to ${download.suggestedFilename()}.`, { exact: true }).waitFor();
    const csv = await readFile((await download.path())!, 'utf8');
    const lines = csv.split('\r\n');
    expect(lines[0]).toBe('\ufeffSequence,Event ID,Kind,Occurred at (UTC),Occurred at (local),Work context,Note,Delivery state,Attempt count,Server status,Review reasons,Last error');
    expect(lines.slice(1, 3).map((line) => line.split(',')[2])).toEqual(['start_work', 'stop_work']);
    expect(lines[1]).toContain(",'=Front desk,");
    expect(lines[3]).toBe('');

    await expect(autostartSwitch(page).getAttribute('aria-checked')).resolves.toBe('false');
    await autostartSwitch(page).click();
    await expect.poll(() => autostartSwitch(page).getAttribute('aria-checked')).toBe('true');
    expect(problems).toEqual({ errors: [], policyViolations: [], outsideRequests: [] });
  });
});
