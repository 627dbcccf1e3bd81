import { lazyOperations, operationNames } from './lazy-operations';
import type { Updater } from './updater';

// Every operation of the updater: leaving one out does not compile.
const operations = operationNames<Updater>()(['check', 'download', 'install', 'downloadAndInstall', 'restart']);

/**
 * The updater `selectUpdater` chooses for `target`, loaded on its first call: a chunk of its own,
 * as nothing asks it before the worker's first update check. The shell's channel is there, frozen,
 * before any page script, so choosing then picks what choosing at start would.
 */
export function lazyUpdater(target: Pick<Window, 'tindlemarshIpc' | 'location'>): Updater {
  return lazyOperations(operations, () => import('./updater').then(({ selectUpdater }) => selectUpdater(target)));
}
