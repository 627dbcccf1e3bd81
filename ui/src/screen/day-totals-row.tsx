import { useMemo } from 'react';
import { formatHoursMinutes } from '../lib/day-totals';
import type { HistoryView } from '../lib/history-views';
import { useClockValue } from './use-clock';

const figures = ['Worked today', 'Break today', 'This week'] as const;

// Reads the page's clock, but is drawn again only when a figure changes: once a minute at most.
// A running stretch moves a figure at any second; with none, only midnight does.
export function DayTotalsRow({ history }: { history: HistoryView }) {
  const totalsAt = useMemo(() => history.totalsReader(), [history]);
  const text = useClockValue((now) => {
    const totals = totalsAt(now);
    return [totals.workedToday, totals.breakToday, totals.workedThisWeek].map(formatHoursMinutes).join(' ');
  }, history.open == null ? 'minute' : 'second');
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
