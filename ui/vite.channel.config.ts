import { defineConfig } from 'vite';

// The command channel's page half, built apart from the page: each shell runs it before any
// page script, as one classic script that leaves nothing behind but `window.tindlemarshIpc`.
export default defineConfig({
  build: {
    outDir: 'dist-channel',
    emptyOutDir: true,
    target: 'es2020',
    lib: {
      entry: 'src/channel/shell-entry.ts',
      formats: ['iife'],
      name: 'tindlemarshChannel',
      fileName: () => 'page-channel.js',
    },
  },
});
