import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clockNow, drawOnClock, watchClock } from './use-clock';

// Each test stops what it watches: the clock is one for the whole page.
describe('the page clock', () => {
  const stops: Array<() => void> = [];
  const watch = (pace: 'second' | 'minute') => {
    const ticks: number[] = [];
    stops.push(watchClock(pace, () => ticks.push(clockNow())));
    return ticks;
  };

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2025-01-14T23:58:59.250Z'));
  });
  afterEach(() => {
    stops.splice(0).forEach((stop) => stop());
    vi.useRealTimers();
  });

  it('with only minute readers, ticks at once and then at each whole minute', () => {
    const ticks = watch('minute');
    expect(clockNow()).toBe(0);
    vi.advanceTimersByTime(0);
    vi.advanceTimersByTime(2 * 60_000 + 750);
    expect(ticks.map((at) => new Date(at).toISOString())).toEqual([
      '2025-01-14T23:58:59.250Z',
      '2025-01-14T23:59:00.000Z',
      '2025-01-15T00:00:00.000Z',
      '2025-01-15T00:01:00.000Z',
    ]);
  });

  it('ticks every second, from at once, while a second reader is there; then back to minutes', () => {
    const minutes = watch('minute');
    vi.advanceTimersByTime(30_250);
    expect(minutes).toHaveLength(2);

    const stopSeconds = watchClock('second', () => {});
    vi.advanceTimersByTime(0);
    expect(clockNow()).toBe(Date.parse('2025-01-14T23:59:29.500Z'));
    vi.advanceTimersByTime(3_000);
    expect(minutes).toHaveLength(6);

    stopSeconds();
    vi.advanceTimersByTime(1_000);
    vi.advanceTimersByTime(25_000);
    expect(minutes).toHaveLength(7);
    vi.advanceTimersByTime(1_500);
    expect(minutes).toHaveLength(8);
    expect(clockNow()).toBe(Date.parse('2025-01-15T00:00:00.000Z'));
  });

  it('reads 0 again once nobody watches, and stops waking the page', () => {
    const ticks = watch('second');
    vi.advanceTimersByTime(1_000);
    stops.splice(0).forEach((stop) => stop());
    expect(clockNow()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(ticks).toHaveLength(2);
  });

  it('draws a clocked value at once and then only when it changes, until stopped', () => {
    const drawn: string[] = [];
    const stop = drawOnClock((now) => (now === 0 ? 'unset' : String(Math.floor(now / 2_000))), (text) => drawn.push(text), 'second');
    stops.push(stop);
    expect(drawn).toEqual(['unset']);
    vi.advanceTimersByTime(0);
    vi.advanceTimersByTime(4_000);
    // Ticks at :59.250, :00.250, :01.250, :02.250, :03.250: the value moves every other second.
    const first = Math.floor(Date.parse('2025-01-14T23:58:59.250Z') / 2_000);
    expect(drawn).toEqual(['unset', String(first), String(first + 1), String(first + 2)]);
    stop();
    vi.advanceTimersByTime(5_000);
    expect(drawn).toHaveLength(4);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('draws a value away from the timer some paints after its tick, but its first values at once', () => {
    const drawn: string[] = [];
    stops.push(drawOnClock(String, (text) => drawn.push(text), 'second', 2));
    vi.advanceTimersByTime(0);
    const first = Date.parse('2025-01-14T23:58:59.250Z');
    expect(drawn).toEqual(['0', String(first)]);
    vi.advanceTimersByTime(1_000 + 99);
    expect(drawn).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(drawn).toEqual(['0', String(first), String(first + 1_000)]);
    // Stopped with a value still to be drawn, it draws nothing more.
    vi.advanceTimersByTime(950);
    stops.splice(0).forEach((stop) => stop());
    vi.advanceTimersByTime(1_000);
    expect(drawn).toHaveLength(3);
  });
});
