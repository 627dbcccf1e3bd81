import { afterEach, describe, expect, it, vi } from 'vitest';
import { clockOutReminder, formatDuration } from './clock-out-reminder';
import type { WorkerRuntimeState } from './types';

// Each case runs in a zone of its own: Node reads TZ afresh whenever it changes.
afterEach(() => {
  vi.unstubAllEnvs();
});

const started = '2025-01-13T07:30:00.000Z';
const runtime = (mode: WorkerRuntimeState['mode'], sessionStartedAt: string | null = started): WorkerRuntimeState => ({
  mode,
  workContext: mode === 'idle' ? null : 'Dock 4',
  activeSince: sessionStartedAt,
  sessionStartedAt,
});
const after = (milliseconds: number) => Date.parse(started) + milliseconds;

describe('clockOutReminder', () => {
  it.each([
    ['working for exactly twelve hours', runtime('working'), after(12 * 3600_000), false],
    ['working for a moment more', runtime('working'), after(12 * 3600_000 + 1), true],
    ['on break since long ago', runtime('break'), after(30 * 3600_000), true],
    ['off the clock', runtime('idle', null), after(30 * 3600_000), false],
    ['before the clock first ticks', runtime('working'), 0, false],
    ['a session start the page cannot read', runtime('working', 'yesterday'), after(30 * 3600_000), false],
  ])('%s', (_case, state, now, shown) => {
    expect(clockOutReminder(state, now) != null).toBe(shown);
  });

  it('says since when and for how long, in local time', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const text = clockOutReminder(runtime('working'), after((26 * 60 + 5) * 60_000));
    expect(text).toMatch(/^You have been clocked in since Mon 8:30\sAM \(26 h 5 min\)\. /);
    expect(text).toMatch(/If you forgot to clock out, stop work now and add a note saying when you really left\.$/);
  });
});

describe('formatDuration', () => {
  it.each([
    [13 * 3600_000, '13 h 0 min'],
    [(26 * 60 + 5) * 60_000 + 59_999, '26 h 5 min'],
    [100 * 3600_000, '100 h 0 min'],
  ])('%d ms reads %s', (milliseconds, text) => {
    expect(formatDuration(milliseconds)).toBe(text);
  });
});
