import { afterEach, describe, expect, it, vi } from 'vitest';
import { activityItems, dayLabel } from './activity-days';
import { localDayStart } from './local-days';
import type { QueuedEventView } from './types';

// Each case runs in a zone of its own: Node reads TZ afresh whenever it changes.
afterEach(() => {
  vi.unstubAllEnvs();
});

const event = (eventId: string, occurredAt: string) => ({ eventId, occurredAt }) as QueuedEventView;

describe('activityItems', () => {
  it('puts a header before each local day, newest first, by the PC zone', () => {
    vi.stubEnv('TZ', 'America/New_York');
    // 03:00 UTC on the 15th is still the 14th in New York.
    const items = activityItems([
      event('d', '2025-01-15T14:00:00.000Z'),
      event('c', '2025-01-15T06:00:00.000Z'),
      event('b', '2025-01-15T03:00:00.000Z'),
      event('a', '2025-01-13T15:00:00.000Z'),
    ]);
    expect(items.map((item) => (item.type === 'day' ? item.dayKey : item.key))).toEqual([
      '2025-01-15', 'd', 'c', '2025-01-14', 'b', '2025-01-13', 'a',
    ]);
    expect(items.filter((item) => item.type === 'event').map((item) => item.position)).toEqual([1, 2, 3, 4]);
  });

  it('gives a day that comes round again (a clock changed) a header of its own key', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const items = activityItems([
      event('c', '2025-01-15T10:00:00.000Z'),
      event('b', '2025-01-14T10:00:00.000Z'),
      event('a', '2025-01-15T09:00:00.000Z'),
      event('x', 'not a time'),
    ]);
    const headers = items.filter((item) => item.type === 'day');
    expect(headers.map((item) => item.dayKey)).toEqual(['2025-01-15', '2025-01-14', '2025-01-15']);
    expect(new Set(items.map((item) => item.key)).size).toBe(items.length);
    // The unreadable one stays with the entries before it.
    expect(items.at(-1)).toMatchObject({ type: 'event', key: 'x' });
  });
});

describe('dayLabel', () => {
  it('names today and yesterday, across a daylight-saving change, and dates the others', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const day = (text: string) => localDayStart(new Date(`${text}T12:00:00`).getTime());
    const today = day('2025-03-31');
    expect(dayLabel(today, today)).toBe('Today');
    expect(dayLabel(day('2025-03-30'), today)).toBe('Yesterday');
    const older = dayLabel(day('2025-03-29'), today);
    expect(older).toMatch(/Sat/);
    expect(older).toMatch(/29/);
    expect(older).toMatch(/Mar/);
  });
});
