import { useEffect, useState } from 'react';

/**
 * Milliseconds since the epoch, first set on a zero-delay timer after mount and
 * then once a second; 0 until that first tick.
 */
export function useClock(): number {
  const [now, setNow] = useState(0);
  useEffect(() => {
    const tick = () => setNow(Date.now());
    const first = setTimeout(tick, 0);
    const every = setInterval(tick, 1000);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, []);
  return now;
}
