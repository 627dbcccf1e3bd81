import type { DesktopEventKind, EventLifecycle } from './types';
import type { BadgeTone } from '../components/ui/badge';

/** Past-tense label of each event kind, for success notices and the activity list. */
export const eventKindLabels: Record<DesktopEventKind, string> = {
  start_work: 'Started work',
  stop_work: 'Stopped work',
  switch_context: 'Switched context',
  start_break: 'Started break',
  end_break: 'Ended break',
  worker_note: 'Added note',
};

export const lifecycleBadges: Record<EventLifecycle, { text: string; tone: BadgeTone }> = {
  queued: { text: 'Queued locally', tone: 'info' },
  held_offline: { text: 'Held offline', tone: 'caution' },
  syncing: { text: 'Syncing', tone: 'caution' },
  synced: { text: 'Server receipt stored', tone: 'success' },
  rejected: { text: 'Needs worker review', tone: 'danger' },
};

export function savedMessage(kind: DesktopEventKind): string {
  return `${eventKindLabels[kind]} saved.`;
}
