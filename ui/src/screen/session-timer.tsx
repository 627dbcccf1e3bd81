import { useCallback } from 'react';
import { formatElapsed } from '../lib/time';
import { showText, useClockDrawn } from './use-clock';

// The one-second clock draws the timer's text itself, so its ticks redraw the timer alone and
// render nothing; with no session running the text stands still and needs no seconds. A new text
// node each second, in a box of its own (see session-panel.css): the live region announces the
// new time as before.
export function SessionTimer({ activeSince }: { activeSince: string | null }) {
  const read = useCallback((now: number) => formatElapsed(activeSince, now), [activeSince]);
  const ref = useClockDrawn<HTMLParagraphElement, string>(read, showText, activeSince == null ? 'minute' : 'second');
  return (
    <div className="session__timer-box">
      <p ref={ref} className="session__timer" aria-live="polite" aria-atomic data-testid="session-timer" />
    </div>
  );
}
