/**
 * Text for a failed call. The preview back end fails with Error objects; the
 * native shell rejects with the plain message string. Each caller decides what
 * a failure that is not an error object shows.
 */
export function failureText(failure: unknown, otherwise: (failure: unknown) => string): string {
  if (failure instanceof Error) return failure.message;
  return otherwise(failure);
}

/** Native command failures carry the worker-facing text itself. */
export function failureAsText(failure: unknown): string {
  return failureText(failure, (value) => String(value));
}
