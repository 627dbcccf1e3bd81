import { lazyOperations } from './lazy-operations';
import type { Updater } from './updater';

// Every operation of the updater, so that none can be left out.
const operations: Record<keyof Updater, null> = {
  check: null,
  download: null,
  install: null,
  downloadAndInstall: null,
  restart: null,
};

/**
 * The updater `selectUpdater` chooses for `target`, loaded on its first call: a chunk of its own,
 * as nothing asks it before the worker's first update check. The shell's channel is there, frozen,
 * before any page script, so choosing then picks what choosing at start would.
 */
export function lazyUpdater(target: Pick<Window, 'tindlemarshIpc' | 'location'>): Updater {
  return lazyOperations(operations, () => import('./updater').then(({ selectUpdater }) => selectUpdater(target)));
}
