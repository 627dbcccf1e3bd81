/** A control to move the focus to: an element kept from before, or a selector. */
export type FocusTarget = HTMLElement | string | null | undefined;

function usable(element: HTMLElement | null | undefined): element is HTMLElement {
  return element != null && element.isConnected && !(element as HTMLButtonElement).disabled;
}

/** Focuses the first target that is on the page and enabled; false when none is. */
export function focusFirst(targets: readonly FocusTarget[]): boolean {
  for (const target of targets) {
    if (target == null) continue;
    const element = typeof target === 'string' ? document.querySelector<HTMLElement>(target) : target;
    if (usable(element)) {
      element.focus();
      return true;
    }
  }
  return false;
}

/** The control that has the focus now, if any. */
export function focusedControl(): HTMLElement | null {
  const element = document.activeElement;
  return element instanceof HTMLElement && element !== document.body ? element : null;
}
