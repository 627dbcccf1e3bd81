import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { sampleSnapshot } from '../../bench/sample-history';
import { FakeShell } from './fake-shell';
import { button, openWithShell } from './harness';

const COUNT = 5000;

async function openWithHistory(shell: FakeShell): Promise<Page> {
  shell.once('get_runtime_snapshot', async () => sampleSnapshot(COUNT));
  return openWithShell(shell, { ready: (page) => page.getByTestId('event-list') });
}

interface DrawnRow {
  key: string;
  position: number;
  /** Top of the row relative to the top of the visible part of the list. */
  top: number;
}

async function drawnRows(page: Page): Promise<DrawnRow[]> {
  return page.getByTestId('event-list').evaluate((list) => {
    const listTop = list.getBoundingClientRect().top + list.clientTop;
    return Array.from(list.querySelectorAll<HTMLElement>('.activity__row[data-window-key]')).map((row) => ({
      key: row.dataset.windowKey!,
      position: Number(row.getAttribute('aria-posinset')),
      top: row.getBoundingClientRect().top - listTop,
    }));
  });
}

/**
 * Waits until the list's redraw and any measuring have settled: on a loaded machine that can
 * take more than a frame or two, so wait until the drawn rows stay put; fails when they keep
 * moving past the deadline.
 */
async function settle(page: Page): Promise<void> {
  const settled = await page.getByTestId('event-list').evaluate(async (list) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const layout = () => `${list.scrollTop}|${Array.from(list.querySelectorAll('li'), (row) => Math.round(row.getBoundingClientRect().top)).join(',')}`;
    const deadline = performance.now() + 10_000;
    let previous = '';
    while (performance.now() < deadline) {
      await frame();
      const current = layout();
      if (current === previous) return true;
      previous = current;
    }
    return false;
  });
  if (!settled) throw new Error('the activity list kept moving for 10 s');
}

async function scrollListTo(page: Page, scrollTop: number | 'end'): Promise<void> {
  await page.getByTestId('event-list').evaluate((list, target) => {
    list.scrollTop = target === 'end' ? list.scrollHeight : target;
  }, scrollTop);
  await settle(page);
}

/** The first row whose top is inside the visible part of the list. */
function firstVisible(rows: DrawnRow[]): DrawnRow {
  const row = rows.find((candidate) => candidate.top >= 0);
  if (row == null) throw new Error('no row is visible');
  return row;
}

describe('a long history in the activity list', () => {
  it('draws only the rows near the visible part, newest first, and reaches the oldest', async () => {
    const page = await openWithHistory(new FakeShell());
    const rows = await drawnRows(page);
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(60);
    expect(rows[0]!.position).toBe(1);
    await expect(page.locator('.activity__row').first().getAttribute('aria-setsize')).resolves.toBe(String(COUNT));

    // Row heights are only guessed until drawn, so the end may move as rows are measured.
    for (let attempt = 0; attempt < 10; attempt += 1) {
      await scrollListTo(page, 'end');
      if ((await drawnRows(page)).at(-1)!.position === COUNT) break;
    }
    const atEnd = await drawnRows(page);
    expect(atEnd.at(-1)!.position).toBe(COUNT);
    expect(atEnd.length).toBeLessThan(60);
    await expect(page.locator('.activity__row').last().locator('.activity__kind').textContent()).resolves.toBe('Started work');
  });

  it('keeps the row being read in place while rows above it are measured or added', async () => {
    const shell = new FakeShell();
    const page = await openWithHistory(shell);

    // Far down, among rows never drawn before, then back up by a small step:
    // rows coming into view above are measured and must not push the reader's row.
    await scrollListTo(page, 150_000);
    const deep = firstVisible(await drawnRows(page));
    const scrolled = await page.getByTestId('event-list').evaluate((list) => list.scrollTop);
    await scrollListTo(page, scrolled - 400);
    const afterStep = (await drawnRows(page)).find((row) => row.key === deep.key);
    expect(afterStep?.top).toBeCloseTo(deep.top + 400, 0);

    // A new event arriving at the head of the list leaves the reader's row where it was.
    const reading = firstVisible(await drawnRows(page));
    shell.once('sync_worker_events', async () => sampleSnapshot(COUNT + 1));
    await button(page, 'Sync now').click();
    await page.getByText("Your time is synced.").waitFor();
    await settle(page);
    const after = (await drawnRows(page)).find((row) => row.key === reading.key);
    expect(after?.position).toBe(reading.position + 1);
    expect(after?.top).toBeCloseTo(reading.top, 0);
  });
});
