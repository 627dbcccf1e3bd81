import { useMemo } from 'react';
import { formatElapsed } from '../lib/time';
import { useClock } from './use-clock';

// The one-second clock lives here so that its ticks redraw only the timer.
export function SessionTimer({ activeSince }: { activeSince: string | null }) {
  const now = useClock();
  const text = useMemo(() => formatElapsed(activeSince, now), [activeSince, now]);
  return (
    <p className="session__timer" aria-live="polite" aria-atomic="true" data-testid="session-timer">
      {text}
    </p>
  );
}
