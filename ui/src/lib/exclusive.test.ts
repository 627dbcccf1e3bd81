import { describe, expect, it } from 'vitest';
import { Exclusive, type ExclusiveAction } from './exclusive';

/** A board that records every change, starting from a screen that shows both notices. */
function board() {
  const changes: string[] = [];
  const shown = { busy: false, success: 'Earlier success.' as string | null, failure: 'Earlier failure.' as string | null };
  return {
    changes,
    shown,
    exclusive: new Exclusive({
      setBusy: (busy) => {
        shown.busy = busy;
        changes.push(busy ? 'busy' : 'idle');
      },
      setSuccess: (text) => {
        shown.success = text;
        changes.push(`success: ${text}`);
      },
      setFailure: (text) => {
        shown.failure = text;
        changes.push(`failure: ${text}`);
      },
    }),
  };
}

const fails = (failure: unknown) => async (): Promise<string | null> => {
  throw failure;
};

describe('the busy rule', () => {
  it.each<{ name: string; action: ExclusiveAction; outcome: string; busy: boolean; success: string | null; failure: string | null }>([
    { name: 'a success replaces both notices', action: { clears: 'both', run: async () => 'Saved.' }, outcome: 'succeeded', busy: false, success: 'Saved.', failure: null },
    { name: 'a success without a text clears them', action: { clears: 'both', run: async () => null }, outcome: 'succeeded', busy: false, success: null, failure: null },
    { name: 'a native refusal shows its plain text', action: { clears: 'both', run: fails('Clocked in already.') }, outcome: 'failed', busy: false, success: null, failure: 'Clocked in already.' },
    { name: 'an error object shows its message', action: { clears: 'both', run: fails(new Error('Enter a note first.')) }, outcome: 'failed', busy: false, success: null, failure: 'Enter a note first.' },
    {
      name: 'a plain failure can show a fixed text instead',
      action: { clears: 'both', run: fails('raw'), failureText: (failure) => (failure instanceof Error ? failure.message : 'Could not check.') },
      outcome: 'failed',
      busy: false,
      success: null,
      failure: 'Could not check.',
    },
    { name: 'clearing the failure only keeps the success notice', action: { clears: 'failure', run: fails('No.') }, outcome: 'failed', busy: false, success: 'Earlier success.', failure: 'No.' },
    { name: 'an action that restarts the program stays busy', action: { clears: 'failure', run: async () => null, keepsBusy: true }, outcome: 'succeeded', busy: true, success: 'Earlier success.', failure: null },
    { name: 'staying busy is for success only', action: { clears: 'failure', run: fails('Not installed.'), keepsBusy: true }, outcome: 'failed', busy: false, success: 'Earlier success.', failure: 'Not installed.' },
  ])('$name', async ({ action, outcome, busy, success, failure }) => {
    const { exclusive, shown, changes } = board();
    await expect(exclusive.run(action)).resolves.toBe(outcome);
    expect(shown).toEqual({ busy, success, failure });
    // Busy comes first: nothing of the outcome shows while the controls still work.
    expect(changes[0]).toBe('busy');
  });

  it('runs one action at a time, and the next once busy has ended', async () => {
    const { exclusive } = board();
    let finish!: () => void;
    const first = exclusive.run({ clears: 'both', run: () => new Promise((resolve) => (finish = () => resolve('First.'))) });
    let ran = false;
    const second = { clears: 'both' as const, run: async () => ((ran = true), 'Second.') };
    await expect(exclusive.run(second)).resolves.toBe('refused');
    expect(ran).toBe(false);
    finish();
    await expect(first).resolves.toBe('succeeded');
    await expect(exclusive.run(second)).resolves.toBe('succeeded');
    expect(ran).toBe(true);
  });

  it('stays refusing after an action that keeps busy', async () => {
    const { exclusive } = board();
    await exclusive.run({ clears: 'failure', run: async () => null, keepsBusy: true });
    await expect(exclusive.run({ clears: 'both', run: async () => 'Again.' })).resolves.toBe('refused');
  });

  it('runs the step after a failure before its notice, and ignores that step failing', async () => {
    const { exclusive, changes, shown } = board();
    await exclusive.run({
      clears: 'both',
      run: fails('Sync failed.'),
      afterFailure: async () => {
        changes.push('refresh');
        throw 'refresh failed too';
      },
    });
    expect(changes).toEqual(['busy', 'success: null', 'failure: null', 'refresh', 'failure: Sync failed.', 'idle']);
    expect(shown.failure).toBe('Sync failed.');
  });
});
