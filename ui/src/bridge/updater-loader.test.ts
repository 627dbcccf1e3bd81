import { describe, expect, it, vi } from 'vitest';
import { sampleRelease } from '../lib/test-fixtures';
import { lazyUpdater } from './updater-loader';

// Records each loading of the updater's chunk.
const loads = vi.hoisted(() => [] as string[]);
vi.mock('./updater', async (original) => {
  loads.push('updater');
  return original();
});

describe('the updater loaded on the first update check', () => {
  it('loads nothing until it is asked, then loads once and answers as the chosen updater', async () => {
    const invoke = vi.fn(async (command: string) => (command === 'plugin:updater|check' ? sampleRelease : null));
    const updater = lazyUpdater({ tindlemarshIpc: Object.freeze({ invoke }), location: { protocol: 'app:' } as Location });
    expect(loads).toEqual([]);
    await expect(Promise.all([updater.check(), updater.check()])).resolves.toEqual([sampleRelease, sampleRelease]);
    await updater.downloadAndInstall(sampleRelease);
    await updater.restart();
    expect(loads).toEqual(['updater']);
    expect(invoke.mock.calls).toEqual([
      ['plugin:updater|check', {}],
      ['plugin:updater|check', {}],
      ['plugin:updater|download_and_install', { version: sampleRelease.version }],
      ['plugin:process|restart', {}],
    ]);
  });

  // Refusals come through as the chosen updater words them: an Error from the preview, the
  // message string inside a program whose channel is missing.
  it.each([
    { where: 'a plain browser', protocol: 'http:', refusal: new Error('Updates install only in the desktop program.') },
    { where: 'the program without its channel', protocol: 'app:', refusal: 'The command channel of the desktop program is missing.' },
  ])('in $where, installs nothing', async ({ protocol, refusal }) => {
    const updater = lazyUpdater({ location: { protocol } as Location });
    await expect(updater.downloadAndInstall(sampleRelease)).rejects.toEqual(refusal);
  });
});
