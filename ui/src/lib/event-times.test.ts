import { describe, expect, it } from 'vitest';
import { localDayKey } from './local-days';
import { eventTime } from './event-times';

describe('eventTime', () => {
  it('reads the time again when an event object was changed in place', () => {
    const event = { occurredAt: '2026-03-02T08:00:00.000Z' };
    expect(eventTime(event).at).toBe(Date.parse('2026-03-02T08:00:00.000Z'));
    event.occurredAt = '2026-03-05T08:00:00.000Z';
    expect(eventTime(event).at).toBe(Date.parse('2026-03-05T08:00:00.000Z'));
    expect(eventTime(event).day?.key).toBe(localDayKey(Date.parse('2026-03-05T08:00:00.000Z')));
  });

  it('gives no day for a time that does not read', () => {
    const time = eventTime({ occurredAt: 'yesterday' });
    expect(time.at).toBeNaN();
    expect(time.day).toBeNull();
  });
});
