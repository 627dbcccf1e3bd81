import type { CommandBridge } from './command-bridge';
import { selectBridge } from './select';

export type { CommandBridge } from './command-bridge';

/** Chosen once, when the script loads. */
export const bridge: CommandBridge = selectBridge(window);
