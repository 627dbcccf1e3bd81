import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The benchmark page is built apart from the product, into .bench-dist.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: '.bench-dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: { input: 'bench/index.html' },
  },
});
