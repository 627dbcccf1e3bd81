import { describe, expect, it } from 'vitest';
import { sampleRelease } from '../lib/test-fixtures';
import type { TindlemarshIpc } from './native-bridge';
import { createNativeUpdater, PreviewUpdater, selectUpdater, type UpdateRelease, type Updater } from './updater';

function recordingIpc(answer: (command: string) => Promise<unknown> = async () => null) {
  const calls: Array<[string, unknown]> = [];
  const ipc: TindlemarshIpc = {
    invoke: (command, args) => {
      calls.push([command, args]);
      return answer(command);
    },
  };
  return { ipc, calls };
}

const release: UpdateRelease = { ...sampleRelease, date: null };

describe('the native updater', () => {
  it.each<[string, (updater: Updater) => Promise<unknown>, string, Record<string, unknown>]>([
    ['check', (updater) => updater.check(), 'plugin:updater|check', {}],
    ['download', (updater) => updater.download(release), 'plugin:updater|download', { version: '0.2.0' }],
    ['install', (updater) => updater.install(release), 'plugin:updater|install', { version: '0.2.0' }],
    ['downloadAndInstall', (updater) => updater.downloadAndInstall(release), 'plugin:updater|download_and_install', { version: '0.2.0' }],
    ['restart', (updater) => updater.restart(), 'plugin:process|restart', {}],
  ])('%s invokes %s', async (_operation, call, command, args) => {
    const { ipc, calls } = recordingIpc();
    await call(createNativeUpdater(ipc));
    expect(calls).toEqual([[command, args]]);
  });

  it('reads what the check answers', async () => {
    const answers: unknown[] = [
      null,
      sampleRelease,
      { version: '0.2.0', currentVersion: '0.1.2' },
    ];
    const { ipc } = recordingIpc(async () => answers.shift());
    const updater = createNativeUpdater(ipc);
    await expect(updater.check()).resolves.toBeNull();
    await expect(updater.check()).resolves.toEqual(sampleRelease);
    await expect(updater.check()).resolves.toEqual({ version: '0.2.0', currentVersion: '0.1.2', date: null, body: null });
  });

  it.each([[{ version: 2, currentVersion: '0.1.2' }], [{ currentVersion: '0.1.2' }], ['0.2.0'], [true]])(
    'refuses a check answer it cannot read: %j',
    async (answer) => {
      const { ipc } = recordingIpc(async () => answer);
      await expect(createNativeUpdater(ipc).check()).rejects.toEqual(expect.any(String));
    },
  );

  it('passes a refusal on as the plain message string, also from a shell that throws', async () => {
    const { ipc } = recordingIpc(() => Promise.reject("The update's signature is not valid, so it was not installed."));
    await expect(createNativeUpdater(ipc).downloadAndInstall(release)).rejects.toBe(
      "The update's signature is not valid, so it was not installed.",
    );
    const throwing: TindlemarshIpc = {
      invoke: () => {
        throw 'Command plugin:updater|check not found';
      },
    };
    await expect(createNativeUpdater(throwing).check()).rejects.toBe('Command plugin:updater|check not found');
  });
});

describe('the preview updater', () => {
  it('finds nothing and installs nothing', async () => {
    const updater = new PreviewUpdater();
    await expect(updater.check()).resolves.toBeNull();
    for (const attempt of [updater.download(release), updater.install(release), updater.downloadAndInstall(release), updater.restart()]) {
      await expect(attempt).rejects.toEqual(new Error('Updates install only in the desktop program.'));
    }
  });
});

describe('selectUpdater', () => {
  const location = (protocol: string) => ({ protocol }) as Location;

  // Where the page runs, whether the program gave it a channel, and what the page then talks to.
  it.each([
    { name: 'uses the shell channel when the program defines one', protocol: 'app:', channel: true, picks: 'shell' },
    { name: 'uses the preview in a plain browser', protocol: 'http:', channel: false, picks: 'preview' },
    { name: 'never uses the preview inside the program', protocol: 'app:', channel: false, picks: 'nothing' },
  ] as const)('$name', async ({ protocol, channel, picks }) => {
    const { ipc, calls } = recordingIpc();
    const updater = selectUpdater({ ...(channel ? { tindlemarshIpc: Object.freeze(ipc) } : {}), location: location(protocol) });
    expect(updater instanceof PreviewUpdater).toBe(picks === 'preview');
    if (picks === 'shell') {
      await updater.check();
      expect(calls).toEqual([['plugin:updater|check', {}]]);
    }
    if (picks === 'nothing') await expect(updater.check()).rejects.toEqual(expect.any(String));
  });
});
