import { useCallback } from 'react';
import { formatElapsed } from '../lib/time';
import { useClockDrawn } from './use-clock';

// A new text node each second, in a box of its own (see session-panel.css): the live region
// announces the new time as before.
function showText(element: HTMLParagraphElement, text: string) {
  element.textContent = text;
}

// The one-second clock draws the timer's text itself, so its ticks redraw the timer alone and
// render nothing; with no session running the text stands still and needs no seconds.
export function SessionTimer({ activeSince }: { activeSince: string | null }) {
  const read = useCallback((now: number) => formatElapsed(activeSince, now), [activeSince]);
  const ref = useClockDrawn(read, showText, activeSince == null ? 'minute' : 'second');
  return (
    <div className="session__timer-box">
      <p ref={ref} className="session__timer" aria-live="polite" aria-atomic="true" data-testid="session-timer" />
    </div>
  );
}
