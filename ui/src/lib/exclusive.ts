import { failureAsText } from './failure';

/** What an action does under the busy rule. */
export interface ExclusiveAction {
  /** The notices cleared as it starts: both, or the failure notice only (the success stays). */
  clears: 'both' | 'failure';
  /** The work; it answers the success notice's text, or null to leave the notices as they are. */
  run(): Promise<string | null>;
  /** The failure notice's text; the failure's own text unless given. */
  failureText?(failure: unknown): string;
  /** Runs after a failure, before its notice shows; its own failure changes nothing more. */
  afterFailure?(failure: unknown): Promise<void>;
  /** Busy stays set after success: the program is about to start anew. */
  keepsBusy?: boolean;
}

/** Where the busy flag and the two notices show. */
export interface NoticeBoard {
  setBusy(busy: boolean): void;
  setSuccess(text: string | null): void;
  setFailure(text: string | null): void;
}

/** How an action ended: it ran and succeeded or failed, or it was refused because one ran. */
export type ExclusiveOutcome = 'succeeded' | 'failed' | 'refused';

/**
 * The one busy rule: an action runs only while no other does; busy is set before its first
 * request and cleared after its last, and its outcome shows in the notices.
 */
export class Exclusive {
  // Two presses within one frame, before busy disables anything, must still start only one.
  private running = false;

  constructor(private readonly board: NoticeBoard) {}

  async run(action: ExclusiveAction): Promise<ExclusiveOutcome> {
    if (this.running) return 'refused';
    this.running = true;
    const { board } = this;
    board.setBusy(true);
    if (action.clears === 'both') board.setSuccess(null);
    board.setFailure(null);
    let outcome: ExclusiveOutcome = 'failed';
    try {
      const success = await action.run();
      if (success != null) board.setSuccess(success);
      outcome = 'succeeded';
    } catch (failure) {
      try {
        await action.afterFailure?.(failure);
      } catch {
        /* the failure notice below says what went wrong */
      }
      board.setFailure(action.failureText ? action.failureText(failure) : failureAsText(failure));
    }
    if (outcome === 'succeeded' && action.keepsBusy) return outcome;
    this.running = false;
    board.setBusy(false);
    return outcome;
  }
}
