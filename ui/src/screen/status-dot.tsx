import { useClockDrawn } from './use-clock';

// While a session runs the dot dims on every other tick of the one-second clock: the pulse then
// draws the dot once a second and nothing between ticks, where a CSS animation would draw it at
// the display's frame rate. The clock sets the class itself, so a tick renders nothing.
const isDim = (now: number) => Math.floor(now / 1000) % 2 === 1;
const showDim = (dot: HTMLSpanElement, dim: boolean) => dot.classList.toggle('is-dim', dim);

function PulsingDot() {
  const ref = useClockDrawn(isDim, showDim);
  return <span ref={ref} className="session__status-dot is-active" />;
}

export function StatusDot({ active }: { active: boolean }) {
  return active ? <PulsingDot /> : <span className="session__status-dot is-idle" />;
}
