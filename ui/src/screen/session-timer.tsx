import { useCallback } from 'react';
import { formatElapsed } from '../lib/time';
import { useClockDrawn } from './use-clock';

// Changes its one text node in place after the first: the live region then announces the new
// time as before, and the timer's box is all that is drawn again (a new text node each second
// costs the page many times more).
function showText(element: HTMLParagraphElement, text: string) {
  const node = element.firstChild;
  if (node instanceof Text) node.data = text;
  else element.textContent = text;
}

// The one-second clock draws the timer's text itself, so its ticks redraw the timer alone and
// render nothing; with no session running the text stands still and needs no seconds.
export function SessionTimer({ activeSince }: { activeSince: string | null }) {
  const read = useCallback((now: number) => formatElapsed(activeSince, now), [activeSince]);
  const ref = useClockDrawn(read, showText, activeSince == null ? 'minute' : 'second');
  return <p ref={ref} className="session__timer" aria-live="polite" aria-atomic="true" data-testid="session-timer" />;
}
