/** The names of `T`'s operations, checked to be all of them. */
export function operationNames<T>() {
  return <const Names extends readonly (keyof T)[]>(
    names: Names & ([Exclude<keyof T, Names[number]>] extends [never] ? unknown : never),
  ): readonly (keyof T)[] => names;
}

/**
 * An object with every operation named in `operations`, each of which waits for `load` (started
 * by the first call, once) and then asks what it loaded the same.
 */
export function lazyOperations<T extends object>(operations: readonly (keyof T)[], load: () => Promise<T>): T {
  let loading: Promise<T> | undefined;
  return Object.fromEntries(
    operations.map((name) => [
      name,
      (...args: unknown[]) =>
        (loading ??= load()).then((loaded) => (loaded[name] as (...inner: unknown[]) => unknown)(...args)),
    ]),
  ) as T;
}
