import { useCallback, useMemo } from 'react';
import { formatHoursMinutes } from '../lib/day-totals';
import type { HistoryView } from '../lib/history-views';
import { useClockDrawn } from './use-clock';

const figures = ['Worked today', 'Break today', 'This week'] as const;

// Each figure is the last in its label's box.
const showFigures = (list: HTMLDListElement, text: string) =>
  text.split(' ').forEach((figure, index) => {
    list.children[index]!.lastChild!.textContent = figure;
  });

// The clock draws the figures itself, when one changes: once a minute at most. A running stretch
// moves a figure at any second; with none, only midnight does. They are drawn a frame after the
// timer, in a row of its own size (see session-panel.css), so that a change repaints the row.
export function DayTotalsRow({ history }: { history: HistoryView }) {
  const totalsAt = useMemo(() => history.totalsReader(), [history]);
  const read = useCallback(
    (now: number) => {
      const totals = totalsAt(now);
      return [totals.workedToday, totals.breakToday, totals.workedThisWeek].map(formatHoursMinutes).join(' ');
    },
    [totalsAt],
  );
  const ref = useClockDrawn(read, showFigures, history.open == null ? 'minute' : 'second', 1);
  return (
    <dl ref={ref} className="session__totals" data-testid="day-totals">
      {figures.map((label) => (
        <div key={label} className="session__total">
          <dt className="session__total-label">{label}</dt>
          <dd className="session__total-value" />
        </div>
      ))}
    </dl>
  );
}
