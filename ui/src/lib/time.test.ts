import { describe, expect, it } from 'vitest';
import { formatClockTime, formatElapsed } from './time';

describe('formatElapsed', () => {
  const since = '2025-01-31T08:00:00.000Z';
  const at = (seconds: number) => Date.parse(since) + seconds * 1000;

  it.each([
    ['no instant', null, at(10), '00:00:00'],
    ['before the first clock tick', since, 0, '00:00:00'],
    ['an instant ahead of the clock', since, at(-5), '00:00:00'],
    ['an unreadable instant', 'yesterday', at(10), '00:00:00'],
    ['under a second', since, at(0.999), '00:00:00'],
    ['seconds', since, at(59), '00:00:59'],
    ['minutes', since, at(61), '00:01:01'],
    ['hours', since, at(3 * 3600 + 25 * 60 + 7), '03:25:07'],
    ['past a day, not wrapped', since, at(100 * 3600), '100:00:00'],
  ])('%s', (_case, instant, now, text) => {
    expect(formatElapsed(instant, now)).toBe(text);
  });
});

describe('formatClockTime', () => {
  it('shows a time of day with seconds and no date', () => {
    const text = formatClockTime('2025-01-31T08:15:42.250Z');
    expect(text).toMatch(/\d{1,2}:\d{2}:42/);
    expect(text).not.toMatch(/2025|31/);
  });

  it('shows an instant it cannot read as it was sent', () => {
    expect(formatClockTime('not a time')).toBe('not a time');
  });
});
