import { describe, expect, it } from 'vitest';
import { allowedEventKinds } from '../bridge/preview-backend';
import {
  eventButtonsByMode,
  isEventButtonDisabled,
  isNoteDisabled,
  isWorkContextDisabled,
  syncButtonState,
  syncStatusText,
} from './controls';
import type { DesktopEventKind, RuntimeMode, WorkerRuntimeState } from './types';

const runtime = (mode: RuntimeMode, workContext: string | null = null): WorkerRuntimeState => ({
  mode,
  workContext,
  activeSince: null,
  sessionStartedAt: null,
});

describe('event buttons', () => {
  it.each(['idle', 'working', 'break'] as const)('offer exactly the kinds the runtime accepts while %s', (mode) => {
    const offered = eventButtonsByMode[mode].map((button) => button.kind);
    expect(new Set(offered)).toEqual(new Set(allowedEventKinds[mode]));
  });

  it('keep their order and wording', () => {
    expect(eventButtonsByMode.working.map((button) => button.text)).toEqual(['Switch task', 'Start break', 'Add note', 'Stop work']);
    expect(eventButtonsByMode.break.map((button) => button.text)).toEqual(['End break', 'Add note', 'Stop work']);
    expect(eventButtonsByMode.idle.map((button) => button.text)).toEqual(['Start work']);
  });

  const cases: Array<[string, DesktopEventKind, WorkerRuntimeState, string, string, boolean]> = [
    ['start with a context', 'start_work', runtime('idle'), 'Till', '', false],
    ['start with an empty draft', 'start_work', runtime('idle'), '', '', true],
    ['start with only spaces', 'start_work', runtime('idle'), ' \u00a0\t', '', true],
    ['switch to another context', 'switch_context', runtime('working', 'Till'), 'Stockroom', '', false],
    ['switch to the same context', 'switch_context', runtime('working', 'Till'), 'Till', '', true],
    ['switch to the same context with spaces', 'switch_context', runtime('working', 'Till'), '  Till  ', '', true],
    ['switch with only spaces', 'switch_context', runtime('working', 'Till'), '   ', '', true],
    ['note with text', 'worker_note', runtime('working', 'Till'), '', 'Late truck', false],
    ['note with only spaces', 'worker_note', runtime('break', 'Till'), '', '  \n', true],
    ['break needs no text', 'start_break', runtime('working', 'Till'), '', '', false],
    ['end break needs no text', 'end_break', runtime('break', 'Till'), '', '', false],
    ['stop needs no text', 'stop_work', runtime('break', 'Till'), '', '', false],
  ];

  it.each(cases)('%s', (_case, kind, state, workContext, note, disabled) => {
    expect(isEventButtonDisabled(kind, state, { workContext, note }, false)).toBe(disabled);
    // Busy disables every button whatever the drafts.
    expect(isEventButtonDisabled(kind, state, { workContext, note }, true)).toBe(true);
  });
});

describe('session fields', () => {
  it.each([
    ['idle', false, false, true],
    ['working', false, false, false],
    ['break', false, true, false],
    ['working', true, true, true],
  ] as const)('while %s (busy %s): context disabled %s, note disabled %s', (mode, busy, contextDisabled, noteDisabled) => {
    expect(isWorkContextDisabled(mode, busy)).toBe(contextDisabled);
    expect(isNoteDisabled(mode, busy)).toBe(noteDisabled);
  });
});

describe('Sync now', () => {
  const ready = { connected: true, networkMode: 'online', queued: 1, busy: false } as const;

  it.each([
    ['ready', {}, 'primary', false],
    ['busy', { busy: true }, 'primary', true],
    ['not connected', { connected: false }, 'secondary', true],
    ['offline', { networkMode: 'offline' }, 'secondary', true],
    ['nothing queued (held events do not count)', { queued: 0 }, 'secondary', true],
  ] as const)('%s', (_case, change, variant, disabled) => {
    expect(syncButtonState({ ...ready, ...change })).toEqual({ variant, disabled });
  });
});

describe('sync status line', () => {
  const format = (instant: string) => `<${instant}>`;

  it.each([
    ['after a sync', '2025-01-31T08:00:00.000Z', true, 'Last synced <2025-01-31T08:00:00.000Z>'],
    ['after a sync, since unpaired', '2025-01-31T08:00:00.000Z', false, 'Last synced <2025-01-31T08:00:00.000Z>'],
    ['connected, never synced', null, true, 'Not synced yet.'],
    ['not paired', null, false, 'Your time saves on this PC and syncs once it is paired.'],
  ] as const)('%s', (_case, lastSync, connected, text) => {
    expect(syncStatusText(lastSync, connected, format)).toBe(text);
  });
});
