import type { KeyboardEvent } from 'react';

/** A plain Enter (no modifier, not inside an input method's composition): it presses the field's button. */
export function isPlainEnter(event: KeyboardEvent): boolean {
  return (
    event.key === 'Enter' &&
    !event.shiftKey &&
    !event.altKey &&
    !event.ctrlKey &&
    !event.metaKey &&
    !event.nativeEvent.isComposing
  );
}
