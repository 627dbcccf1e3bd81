import { useMemo } from 'react';
import { dayTotalsReader, formatHoursMinutes, type Timeline } from '../lib/day-totals';
import { useClockValue } from './use-clock';

const figures = ['Worked today', 'Break today', 'This week'] as const;

// Reads the page's clock, but is drawn again only when a figure changes: once a minute at most.
// A running stretch moves a figure at any second; with none, only midnight does.
export function DayTotalsRow({ timeline }: { timeline: Timeline }) {
  const totalsAt = useMemo(() => dayTotalsReader(timeline), [timeline]);
  const text = useClockValue((now) => {
    const totals = totalsAt(now);
    return [totals.workedToday, totals.breakToday, totals.workedThisWeek].map(formatHoursMinutes).join(' ');
  }, timeline.open == null ? 'minute' : 'second');
  const values = text.split(' ');
  return (
    <dl className="session__totals" data-testid="day-totals">
      {figures.map((label, index) => (
        <div key={label} className="session__total">
          <dt className="session__total-label">{label}</dt>
          <dd className="session__total-value">{values[index]}</dd>
        </div>
      ))}
    </dl>
  );
}
