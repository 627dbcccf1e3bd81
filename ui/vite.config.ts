import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { minify } from '@swc/core';

// Most of the window's start-up script is React's production build, which ships unminified.
// SWC's compressor folds more of it than Vite's own minifier does, whose mangler and printer then
// write it shorter than SWC's: each chunk goes through SWC's compressor alone, then Vite's
// minifier as usual. Only transforms that keep behaviour: none of the `unsafe` options.
function swcCompress(): Plugin {
  return {
    name: 'tindlemarsh:swc-compress',
    apply: 'build',
    async renderChunk(code) {
      const { code: compressed } = await minify(code, {
        module: true,
        ecma: 2022,
        compress: { passes: 3 },
        mangle: false,
        sourceMap: false,
      });
      return { code: compressed, map: null };
    },
  };
}

// The program serves these files itself from app://localhost/, so every asset
// URL stays relative and nothing is fetched from anywhere else.
export default defineConfig({
  base: './',
  plugins: [react(), swcCompress()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts stay separate files; the page's policy allows data: fonts, but files
    // keep the stylesheet small.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
