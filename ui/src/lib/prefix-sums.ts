// Running totals of a list of non-negative numbers that grows and shrinks at its end and whose
// values may change in place (a Fenwick tree): each of these, and finding where a total is
// reached, costs the logarithm of the length, so a list of rows a year long is laid out as cheaply
// as one of a day.

export class PrefixSums {
  private values: number[] = [];
  // tree[k - 1] holds the sum of the values (k - lowbit(k), k], for k from 1.
  private tree: number[] = [];

  get length(): number {
    return this.values.length;
  }

  at(index: number): number {
    return this.values[index]!;
  }

  push(value: number): void {
    const k = this.values.length + 1;
    this.values.push(value);
    // The new node covers (k - lowbit(k), k]: the value, and what the nodes below it cover.
    let total = value;
    const from = k - (k & -k);
    for (let j = k - 1; j > from; j -= j & -j) total += this.tree[j - 1]!;
    this.tree.push(total);
  }

  /** Keeps the first `length` values; every node below them covers only those. */
  truncate(length: number): void {
    if (length >= this.values.length) return;
    this.values.length = length;
    this.tree.length = length;
  }

  set(index: number, value: number): void {
    const change = value - this.values[index]!;
    if (change === 0) return;
    this.values[index] = value;
    for (let k = index + 1; k <= this.tree.length; k += k & -k) this.tree[k - 1]! += change;
  }

  /** The sum of the first `count` values. */
  sum(count: number): number {
    let total = 0;
    for (let k = Math.min(count, this.tree.length); k > 0; k -= k & -k) total += this.tree[k - 1]!;
    return total;
  }

  /** The largest count whose sum is at most `limit`; -1 when even none is over it. */
  lastCountWithin(limit: number): number {
    if (limit < 0) return -1;
    let count = 0;
    let left = limit;
    let step = 1;
    while (step * 2 <= this.tree.length) step *= 2;
    for (; step > 0; step >>= 1) {
      const next = count + step;
      if (next <= this.tree.length && this.tree[next - 1]! <= left) {
        count = next;
        left -= this.tree[next - 1]!;
      }
    }
    return count;
  }
}
