import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The program serves these files itself from app://localhost/, so every asset
// URL stays relative and nothing is fetched from anywhere else.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts stay separate files; the page's policy allows data: fonts, but files
    // keep the stylesheet small.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
