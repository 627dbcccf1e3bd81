import { activityItems } from '../src/lib/activity-days';
import { buildTimeline, workedByDay } from '../src/lib/day-totals';
import { HistoryViews } from '../src/lib/history-views';
import { keepUnchangedEvents } from '../src/lib/kept-events';
import type { QueuedEventView } from '../src/lib/types';
import { activityRowHeights } from '../src/screen/row-heights';
import { sampleSnapshot } from './sample-history';

// What the page works out from an answer, in Node: each view built from scratch from every event
// (what every answer cost before the views were kept), against the kept views taken on from the
// answer before. Figures only.

function fromScratch(events: readonly QueuedEventView[]): number {
  const timeline = buildTimeline(events);
  const items = activityItems(events);
  const worked = workedByDay(timeline.closed);
  // The windowed list's keys and offsets, as it laid them out for every new list of items.
  const keys = items.map((item) => item.key);
  const offsets = new Float64Array(items.length + 1);
  items.forEach((item, index) => {
    const height = item.type === 'day' ? activityRowHeights.day : activityRowHeights.event(item.event);
    offsets[index + 1] = offsets[index]! + height;
  });
  return keys.length + worked.size + offsets[items.length]!;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** Milliseconds of `work` per press over `presses` presses, each adding one event at the head. */
function perPress(count: number, presses: number, work: (shown: QueuedEventView[], next: QueuedEventView[]) => void) {
  const all = sampleSnapshot(count + presses).events;
  let shown = all.slice(presses);
  work([], shown);
  const times: number[] = [];
  for (let press = presses - 1; press >= 0; press -= 1) {
    // The command channel parses only the new event and hands back the objects it gave before.
    const next = [JSON.parse(JSON.stringify(all[press])) as QueuedEventView, ...shown];
    const started = performance.now();
    work(shown, next);
    times.push(performance.now() - started);
    shown = next;
  }
  return median(times);
}

export function run(sizes: readonly number[], presses: number): void {
  console.log(`Per press, median of ${presses} presses (ms):`);
  console.log(`${'events'.padStart(8)}${'from scratch'.padStart(15)}${'kept views'.padStart(13)}${'ratio'.padStart(9)}`);
  for (const count of sizes) {
    const before = perPress(count, presses, (_shown, next) => void fromScratch(next));
    const views = new HistoryViews(activityRowHeights);
    const after = perPress(count, presses, (shown, next) => void views.update(keepUnchangedEvents(shown, next)));
    console.log(`${count.toLocaleString('en-US').padStart(8)}${before.toFixed(3).padStart(15)}${after.toFixed(3).padStart(13)}${(before / after).toFixed(0).padStart(8)}x`);
  }
  console.log('The first answer, all of it at once (ms, median of 5):');
  for (const count of sizes) {
    const events = sampleSnapshot(count).events;
    const scratch: number[] = [];
    const kept: number[] = [];
    for (let round = 0; round < 5; round += 1) {
      const fresh = JSON.parse(JSON.stringify(events)) as QueuedEventView[];
      let started = performance.now();
      fromScratch(fresh);
      scratch.push(performance.now() - started);
      started = performance.now();
      new HistoryViews(activityRowHeights).update(fresh);
      kept.push(performance.now() - started);
    }
    console.log(`${count.toLocaleString('en-US').padStart(8)}${median(scratch).toFixed(1).padStart(15)}${median(kept).toFixed(1).padStart(13)}`);
  }
}
