import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { minify } from '@swc/core';

// Most of the window's start-up script is React's production build, which ships unminified.
// SWC's compressor folds more of it than Vite's own minifier does, whose mangler and printer then
// write it shorter than SWC's: each chunk goes through SWC's compressor alone, then Vite's
// minifier as usual. Only transforms that keep behaviour: none of the `unsafe` options.
//
// Vite wraps each dynamic import in its preloading helper, which here loads nothing: none of the
// lazy chunks has dependencies of its own. Such a call becomes the import itself, and the helper,
// then unused, is left out of the entry script.
const emptyPreload = /__vitePreload\(((?:(?!__vitePreload\()[\s\S])*?), \[\], import\.meta\.url\)/g;

function swcCompress(): Plugin {
  return {
    name: 'tindlemarsh:swc-compress',
    apply: 'build',
    async renderChunk(code) {
      const { code: compressed } = await minify(code.replace(emptyPreload, '($1)()'), {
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

// Vite wraps each dynamic import in a helper that first loads the chunk's own dependencies
// (chunks and style sheets besides the entry script's). The lazy chunks here have none, so each
// call becomes the import itself and the helper, then unused, is left out of the entry script; a
// lazy chunk that comes to have dependencies fails the build instead of loading without them.
const preloadCall = /__vitePreload\(((?:(?!__vitePreload\()[\s\S])*?), __VITE_PRELOAD__\w+, import\.meta\.url\)/g;

function importsWithoutPreload(): Plugin {
  return {
    name: 'tindlemarsh:imports-without-preload',
    apply: 'build',
    renderChunk: (code) => ({ code: code.replace(preloadCall, '($1)()'), map: null }),
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk' || chunk.isEntry) continue;
        const own = chunk.imports.filter((name) => !(bundle[name]?.type === 'chunk' && bundle[name].isEntry));
        if (own.length > 0 || (chunk.viteMetadata?.importedCss.size ?? 0) > 0) {
          this.error(`${chunk.fileName} has dependencies of its own, which its dynamic import no longer loads first.`);
        }
      }
    },
  };
}

// The program serves these files itself from app://localhost/, so every asset
// URL stays relative and nothing is fetched from anywhere else.
export default defineConfig({
  base: './',
  plugins: [react(), importsWithoutPreload(), swcCompress()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts stay separate files; the page's policy allows data: fonts, but files
    // keep the stylesheet small.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
