import type { ButtonVariant } from '../components/ui/button';
import { trimWhiteSpace } from './text';
import type { DesktopEventKind, NetworkMode, RuntimeMode, WorkerRuntimeState } from './types';

/** How an event button looks on the dark session panel. */
export type EventButtonLook = 'primary' | 'light' | 'soft' | 'outline';

export interface EventButton {
  kind: DesktopEventKind;
  text: string;
  look: EventButtonLook;
}

const startWork: EventButton = { kind: 'start_work', text: 'Start work', look: 'primary' };
const switchTask: EventButton = { kind: 'switch_context', text: 'Switch task', look: 'primary' };
const startBreak: EventButton = { kind: 'start_break', text: 'Start break', look: 'light' };
const endBreak: EventButton = { kind: 'end_break', text: 'End break', look: 'light' };
const addNote: EventButton = { kind: 'worker_note', text: 'Add note', look: 'soft' };
const stopWork: EventButton = { kind: 'stop_work', text: 'Stop work', look: 'outline' };

/** The buttons each mode offers, in order: exactly the kinds the runtime accepts there. */
export const eventButtonsByMode: Record<RuntimeMode, readonly EventButton[]> = {
  idle: [startWork],
  working: [switchTask, startBreak, addNote, stopWork],
  break: [endBreak, addNote, stopWork],
};

export interface SessionDrafts {
  workContext: string;
  note: string;
}

export function isEventButtonDisabled(
  kind: DesktopEventKind,
  runtime: WorkerRuntimeState,
  drafts: SessionDrafts,
  busy: boolean,
): boolean {
  if (busy) return true;
  const context = trimWhiteSpace(drafts.workContext);
  switch (kind) {
    case 'start_work':
      return context === '';
    case 'switch_context':
      return context === '' || context === runtime.workContext;
    case 'worker_note':
      return trimWhiteSpace(drafts.note) === '';
    default:
      return false;
  }
}

export function isWorkContextDisabled(mode: RuntimeMode, busy: boolean): boolean {
  return busy || mode === 'break';
}

export function isNoteDisabled(mode: RuntimeMode, busy: boolean): boolean {
  return busy || mode === 'idle';
}

export interface SyncControlInput {
  connected: boolean;
  networkMode: NetworkMode;
  /** Only events waiting in `queued` can be sent; held ones wait for the network. */
  queued: number;
  busy: boolean;
}

export function syncButtonState({ connected, networkMode, queued, busy }: SyncControlInput): {
  variant: ButtonVariant;
  disabled: boolean;
} {
  const ready = connected && networkMode === 'online' && queued > 0;
  return { variant: ready ? 'primary' : 'secondary', disabled: busy || !ready };
}

export function syncStatusText(
  lastSuccessfulSyncAt: string | null,
  connected: boolean,
  formatTime: (instant: string) => string,
): string {
  if (lastSuccessfulSyncAt != null && lastSuccessfulSyncAt !== '') return `Last synced ${formatTime(lastSuccessfulSyncAt)}`;
  return connected ? 'Not synced yet.' : 'Your time saves on this PC and syncs once it is paired.';
}
