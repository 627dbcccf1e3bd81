import { cx } from '../lib/cx';
import { useClock } from './use-clock';

// While a session runs the dot dims on every other tick of the one-second clock: the pulse then
// draws the dot once a second and nothing between ticks, where a CSS animation would draw it at
// the display's frame rate.
function PulsingDot() {
  const now = useClock();
  return <span className={cx('session__status-dot is-active', Math.floor(now / 1000) % 2 === 1 && 'is-dim')} />;
}

export function StatusDot({ active }: { active: boolean }) {
  return active ? <PulsingDot /> : <span className="session__status-dot is-idle" />;
}
