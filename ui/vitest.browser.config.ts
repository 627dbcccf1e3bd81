import { defineConfig } from 'vitest/config';

// Drives the built preview (ui/dist) in Debian's Chromium; `npm run test:browser`
// builds first. One browser at a time: the machine is shared with native builds.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/global-setup.ts'],
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
