import { useCallback, useEffect, useRef, useState } from 'react';
import { Exclusive, type ExclusiveAction } from '../lib/exclusive';
import { focusedControl, focusFirst, type FocusTarget } from './focus';

/** Where the focus goes after an action, by whether it succeeded. */
export type FocusAfter = (succeeded: boolean) => readonly FocusTarget[];

/** The busy flag, the two notices and the one way every action runs under them. */
export interface ExclusiveState {
  busy: boolean;
  successMessage: string | null;
  errorMessage: string | null;
  /** Shows a failure outside any action: the start-up load's. */
  setErrorMessage(text: string | null): void;
  /**
   * Runs `action` under the busy rule; true when it ran and succeeded. The focus then returns
   * to the control that had it when that is still there and usable, else to the first of
   * `focusAfter`'s targets, else to `fallback`.
   */
  run(action: ExclusiveAction, focusAfter?: FocusAfter): Promise<boolean>;
  /** Moves the focus once the screen shows what changed. */
  moveFocus(targets: readonly FocusTarget[]): void;
}

export function useExclusive(fallback: readonly FocusTarget[]): ExclusiveState {
  const [busy, setBusy] = useState(false);
  const [successMessage, setSuccessMessage] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [exclusive] = useState(
    () => new Exclusive({ setBusy, setSuccess: setSuccessMessage, setFailure: setErrorMessage }),
  );

  // Controls are disabled while an action runs, which takes the focus away; once it has ended
  // and the screen shows its outcome, the focus goes to the first target there and usable.
  const pendingFocus = useRef<readonly FocusTarget[] | null>(null);
  const [focusRequests, setFocusRequests] = useState(0);
  const fallbackTargets = useRef(fallback);
  useEffect(() => {
    if (busy || pendingFocus.current == null) return;
    const targets = pendingFocus.current;
    pendingFocus.current = null;
    focusFirst([...targets, ...fallbackTargets.current]);
  }, [busy, focusRequests]);
  const moveFocus = useCallback((targets: readonly FocusTarget[]) => {
    pendingFocus.current = targets;
    setFocusRequests((count) => count + 1);
  }, []);

  const run = useCallback(
    async (action: ExclusiveAction, focusAfter: FocusAfter = () => []) => {
      const focused = focusedControl();
      const outcome = await exclusive.run(action);
      if (outcome === 'refused') return false;
      const succeeded = outcome === 'succeeded';
      // A program about to start anew keeps its controls disabled: nothing to focus.
      if (!(succeeded && action.keepsBusy)) moveFocus([focused, ...focusAfter(succeeded)]);
      return succeeded;
    },
    [exclusive, moveFocus],
  );

  return { busy, successMessage, errorMessage, setErrorMessage, run, moveFocus };
}
