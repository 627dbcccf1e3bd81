import type { CommandBridge } from './command-bridge';
import { selectBridge } from './select';
import type { Updater } from './updater';
import { lazyUpdater } from './updater-loader';

export type { CommandBridge } from './command-bridge';
export type { Updater } from './updater';

/** Chosen once, when the script loads; the updater loads and chooses on the first update check. */
export const bridge: CommandBridge = selectBridge(window);
export const updater: Updater = lazyUpdater(window);
