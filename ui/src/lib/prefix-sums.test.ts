import { describe, expect, it } from 'vitest';
import { PrefixSums } from './prefix-sums';

describe('PrefixSums', () => {
  it('keeps the sums of adding the values one by one, through pushes, changes and cuts', () => {
    const sums = new PrefixSums();
    const values: number[] = [];
    let seed = 7;
    const next = () => (seed = (seed * 48271) % 2147483647);
    for (let step = 0; step < 400; step += 1) {
      const choice = next() % 10;
      if (choice < 6) {
        const value = next() % 50;
        sums.push(value);
        values.push(value);
      } else if (choice < 8 && values.length > 0) {
        const index = next() % values.length;
        const value = next() % 80;
        sums.set(index, value);
        values[index] = value;
      } else {
        const length = Math.max(0, values.length - (next() % 4));
        sums.truncate(length);
        values.length = Math.min(values.length, length);
      }
      const running = values.reduce<number[]>((totals, value) => [...totals, totals.at(-1)! + value], [0]);
      const total = running.at(-1)!;
      const limits = [-1, 0, 49, total / 2, total, total + 1];
      // The largest count whose sum is within each limit, as a scan from the start finds it.
      const within = limits.map((limit) => running.reduce((found, sum, count) => (sum <= limit ? count : found), -1));
      expect({
        length: sums.length,
        values: values.map((_value, index) => sums.at(index)),
        sums: running.map((_sum, count) => sums.sum(count)),
        within: limits.map((limit) => sums.lastCountWithin(limit)),
      }).toEqual({ length: values.length, values, sums: running, within });
    }
  });
});
