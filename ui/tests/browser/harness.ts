import type { Locator, Page } from 'playwright-core';
import { inject, onTestFinished } from 'vitest';
import AxeBuilder from '@axe-core/playwright';
import { launchChromium } from '../../scripts/chromium.mjs';
import type { FakeShell } from './fake-shell';

export const previewUrl = () => inject('previewUrl');

export interface PageProblems {
  /** Console errors and uncaught exceptions. */
  errors: string[];
  /** Content security policy violations the page reported. */
  policyViolations: string[];
  /** Requests to anywhere but the page's own origin. */
  outsideRequests: string[];
}

export interface OpenedPage {
  page: Page;
  problems: PageProblems;
}

/**
 * A fresh browser profile and page; `prepare` runs before the first navigation.
 * Call it inside a test: the browser closes when that test finishes.
 */
export async function openPage(prepare?: (page: Page) => Promise<void>): Promise<OpenedPage> {
  const browser = await launchChromium();
  onTestFinished(() => browser.close());
  const page = await browser.context.newPage();
  const problems: PageProblems = { errors: [], policyViolations: [], outsideRequests: [] };
  const origin = new URL(previewUrl()).origin;
  page.on('console', (message) => {
    if (message.type() === 'error') problems.errors.push(message.text());
  });
  page.on('pageerror', (error) => problems.errors.push(error.message));
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(origin) && !url.startsWith('data:')) problems.outsideRequests.push(url);
  });
  await page.exposeBinding('__reportPolicyViolation', (_source, text: string) => {
    problems.policyViolations.push(text);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      const report = (window as unknown as { __reportPolicyViolation: (text: string) => void }).__reportPolicyViolation;
      report(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  if (prepare) await prepare(page);
  return { page, problems };
}

/** Serious and critical accessibility findings, in a form that reads well in a failed assertion. */
export async function seriousAccessibilityFindings(page: Page): Promise<string[]> {
  const results = await new AxeBuilder({ page }).analyze();
  return results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

/** Fakes the page's clock from a minute before `now` and stops it at `now`; call before the first navigation. */
export async function pauseClockAt(page: Page, now: string): Promise<void> {
  await page.clock.install({ time: new Date(Date.parse(now) - 60_000) });
  await page.clock.pauseAt(new Date(now));
}

/** The texts of the activity entries' titles, top to bottom. */
export async function activityTitles(page: Page): Promise<string[]> {
  return page.locator('.activity__row .activity__kind').allTextContents();
}

export async function activityBadges(page: Page): Promise<string[]> {
  return page.locator('.activity__row .badge').allTextContents();
}

export interface ShellPageOptions {
  /** Runs after the shell is in place, before the first navigation (e.g. to set the page's clock). */
  prepare?: (page: Page) => Promise<void>;
  /** What to wait for once the page has been opened. */
  ready?: (page: Page) => Locator;
}

/** A fresh page of the preview inside `shell`, opened at the preview's address. */
export async function openWithShell(shell: FakeShell, options: ShellPageOptions = {}): Promise<Page> {
  const { page } = await openPage(async (page) => {
    await shell.install(page);
    await options.prepare?.(page);
  });
  await page.goto(previewUrl());
  await options.ready?.(page).waitFor();
  return page;
}

export const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
export const failureNotice = (page: Page) => page.getByRole('alert');
export const successNotice = (page: Page) => page.getByRole('status').filter({ hasText: 'Done' });

/** Every control of the main screen, with whether it is disabled. */
export async function controlStates(page: Page): Promise<boolean[]> {
  return page.locator('main button, main input, main textarea').evaluateAll((elements) =>
    elements.map((element) => (element as HTMLButtonElement).disabled),
  );
}
