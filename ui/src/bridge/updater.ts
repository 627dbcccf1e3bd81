import { missingShellIpc, type TindlemarshIpc } from './native-bridge';

/**
 * A newer signed release the shell's updater found, as its check answers:
 * the offered version, the running version, and for display the publication
 * date and the release notes (null when the release has none).
 */
export interface UpdateRelease {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

/**
 * The shell's updater and process restart. Like the commands, every operation
 * rejects with a plain message string from the native shell, with an Error
 * from the preview.
 */
export interface Updater {
  /** The newer release of the configured channel, or null when there is none. */
  check(): Promise<UpdateRelease | null>;
  download(release: UpdateRelease): Promise<void>;
  install(release: UpdateRelease): Promise<void>;
  /** Downloads the release, verifies its signature and installs it. */
  downloadAndInstall(release: UpdateRelease): Promise<void>;
  /** Ends the program and starts it again; inside the program it does not come back. */
  restart(): Promise<void>;
}

export const updaterCommands = {
  check: 'plugin:updater|check',
  download: 'plugin:updater|download',
  install: 'plugin:updater|install',
  downloadAndInstall: 'plugin:updater|download_and_install',
  restart: 'plugin:process|restart',
} as const;

const UNREADABLE_RELEASE = 'The updater answered with a release the page cannot read.';

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function readRelease(answer: unknown): UpdateRelease | null {
  if (answer == null) return null;
  const release = answer as Partial<Record<keyof UpdateRelease, unknown>>;
  if (typeof answer !== 'object' || typeof release.version !== 'string' || typeof release.currentVersion !== 'string') {
    throw UNREADABLE_RELEASE;
  }
  return {
    version: release.version,
    currentVersion: release.currentVersion,
    date: textOrNull(release.date),
    body: textOrNull(release.body),
  };
}

export function createNativeUpdater(ipc: TindlemarshIpc): Updater {
  // A shell that throws instead of rejecting still ends in a rejected promise.
  const call = (command: string, args: Record<string, unknown> = {}) =>
    new Promise<unknown>((resolve) => resolve(ipc.invoke(command, args)));
  // Each step names the release by the version its check showed.
  const onRelease = async (command: string, release: UpdateRelease) => {
    await call(command, { version: release.version });
  };
  return {
    check: async () => readRelease(await call(updaterCommands.check)),
    download: (release) => onRelease(updaterCommands.download, release),
    install: (release) => onRelease(updaterCommands.install, release),
    downloadAndInstall: (release) => onRelease(updaterCommands.downloadAndInstall, release),
    restart: async () => {
      await call(updaterCommands.restart);
    },
  };
}

export const previewUpdaterMessage = 'Updates install only in the desktop program.';

/**
 * The browser preview has no release channel: nothing newer is ever found, and
 * nothing can be installed or restarted.
 */
export class PreviewUpdater implements Updater {
  async check(): Promise<UpdateRelease | null> {
    return null;
  }

  async download(_release: UpdateRelease): Promise<void> {
    throw new Error(previewUpdaterMessage);
  }

  async install(_release: UpdateRelease): Promise<void> {
    throw new Error(previewUpdaterMessage);
  }

  async downloadAndInstall(_release: UpdateRelease): Promise<void> {
    throw new Error(previewUpdaterMessage);
  }

  async restart(): Promise<void> {
    throw new Error(previewUpdaterMessage);
  }
}

/** Chosen like the command bridge: the shell's channel decides. */
export function selectUpdater(target: Pick<Window, 'tindlemarshIpc' | 'location'>): Updater {
  if (target.tindlemarshIpc != null) return createNativeUpdater(target.tindlemarshIpc);
  if (target.location.protocol === 'app:') return createNativeUpdater(missingShellIpc);
  return new PreviewUpdater();
}
