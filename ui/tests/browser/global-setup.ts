import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { startStaticServer } from '../../scripts/static-server.mjs';

declare module 'vitest' {
  export interface ProvidedContext {
    previewUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const dist = fileURLToPath(new URL('../../dist/', import.meta.url));
  if (!existsSync(join(dist, 'index.html'))) {
    throw new Error('ui/dist is missing: run `npm run build` first (npm run test:browser does).');
  }
  // Nothing started from here may write into the real home folder.
  const scratch = await mkdtemp(join(tmpdir(), 'tindlemarsh-ui-home-'));
  process.env.HOME = scratch;
  process.env.XDG_CONFIG_HOME = join(scratch, '.config');
  process.env.XDG_CACHE_HOME = join(scratch, '.cache');
  process.env.XDG_DATA_HOME = join(scratch, '.local', 'share');

  const server = await startStaticServer(dist);
  project.provide('previewUrl', server.url);
  return async () => {
    await server.close();
    await rm(scratch, { recursive: true, force: true });
  };
}
