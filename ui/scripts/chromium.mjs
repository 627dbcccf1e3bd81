// Starts Debian's Chromium through playwright-core with a throwaway profile,
// and keeps it and everything it writes out of the real home folder.
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM_PATH = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * @param {{ viewport?: { width: number, height: number }, reducedMotion?: 'reduce' | 'no-preference' }} [options]
 */
export async function launchChromium(options = {}) {
  const scratch = await mkdtemp(join(tmpdir(), 'tindlemarsh-ui-'));
  const home = join(scratch, 'home');
  const profile = join(scratch, 'profile');
  const xdg = {
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
    XDG_RUNTIME_DIR: join(scratch, 'runtime'),
  };
  for (const folder of [home, profile, ...Object.values(xdg)]) await mkdir(folder, { recursive: true, mode: 0o700 });

  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: CHROMIUM_ARGS,
    env: { ...process.env, HOME: home, ...xdg },
    viewport: options.viewport ?? { width: 1180, height: 720 },
    reducedMotion: options.reducedMotion ?? 'reduce',
    locale: 'en-US',
    timezoneId: 'UTC',
  });
  // Only the page's own loopback origin may be reached.
  await context.route(
    (url) => url.hostname !== '127.0.0.1',
    (route) => route.abort('blockedbyclient'),
  );
  return {
    context,
    async close() {
      await context.close();
      await rm(scratch, { recursive: true, force: true });
    },
  };
}
