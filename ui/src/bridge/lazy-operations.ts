/**
 * An object with every operation named in `operations`, each of which waits for `load` (started
 * by the first call, once) and then asks what it loaded the same.
 */
export function lazyOperations<T extends object>(operations: Record<keyof T, null>, load: () => Promise<T>): T {
  let loading: Promise<T> | undefined;
  return Object.fromEntries(
    Object.keys(operations).map((name) => [
      name,
      (...args: unknown[]) =>
        (loading ??= load()).then((loaded) => (loaded[name as keyof T] as (...inner: unknown[]) => unknown)(...args)),
    ]),
  ) as T;
}
