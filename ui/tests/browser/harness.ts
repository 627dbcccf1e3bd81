import type { Page } from 'playwright-core';
import { inject } from 'vitest';
import AxeBuilder from '@axe-core/playwright';
import { launchChromium } from '../../scripts/chromium.mjs';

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
  close(): Promise<void>;
}

/** A fresh browser profile and page; `prepare` runs before the first navigation. */
export async function openPage(prepare?: (page: Page) => Promise<void>): Promise<OpenedPage> {
  const browser = await launchChromium();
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
  return { page, problems, close: () => browser.close() };
}

/** Serious and critical accessibility findings, in a form that reads well in a failed assertion. */
export async function seriousAccessibilityFindings(page: Page): Promise<string[]> {
  const results = await new AxeBuilder({ page }).analyze();
  return results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

/** The texts of the activity entries' titles, top to bottom. */
export async function activityTitles(page: Page): Promise<string[]> {
  return page.locator('.activity__row .activity__kind').allTextContents();
}

export async function activityBadges(page: Page): Promise<string[]> {
  return page.locator('.activity__row .badge').allTextContents();
}
