import type { CommandBridge } from './command-bridge';
import { selectBridge } from './select';
import { selectUpdater, type Updater } from './updater';

export type { CommandBridge } from './command-bridge';
export type { Updater } from './updater';

/** Chosen once, when the script loads. */
export const bridge: CommandBridge = selectBridge(window);
export const updater: Updater = selectUpdater(window);
