import type { CommandBridge } from './command-bridge';
import { createNativeBridge, missingShellIpc } from './native-bridge';
import { lazyPreviewBackend } from './preview-loader';

/**
 * The program's shell defines its command channel before any page script, so
 * its presence decides which side answers.
 */
export function selectBridge(target: Pick<Window, 'tindlemarshIpc' | 'location'>): CommandBridge {
  if (target.tindlemarshIpc != null) return createNativeBridge(target.tindlemarshIpc);
  // Served by the program itself yet without a channel: fail loudly rather than
  // fall back to the in-memory preview and lose the worker's time.
  if (target.location.protocol === 'app:') return createNativeBridge(missingShellIpc);
  return lazyPreviewBackend(target.location.search);
}
