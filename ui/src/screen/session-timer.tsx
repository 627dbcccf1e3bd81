import { formatElapsed } from '../lib/time';
import { useClockValue } from './use-clock';

// The one-second clock is read here so that its ticks redraw only the timer; with no session
// running the text stands still and needs no seconds.
export function SessionTimer({ activeSince }: { activeSince: string | null }) {
  const text = useClockValue((now) => formatElapsed(activeSince, now), activeSince == null ? 'minute' : 'second');
  return (
    <p className="session__timer" aria-live="polite" aria-atomic="true" data-testid="session-timer">
      {text}
    </p>
  );
}
