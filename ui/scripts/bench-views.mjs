// Prints what the page works out from each answer, in Node on the interface's own code: every
// view from scratch (as before) against the views kept from the answer before, per press at
// 1,000, 10,000 and 50,000 events, and for a first answer. Figures only.
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';

const ui = fileURLToPath(new URL('..', import.meta.url));
const out = fileURLToPath(new URL('../.bench-dist/node/', import.meta.url));

await build({
  configFile: false,
  root: ui,
  logLevel: 'warn',
  build: { ssr: 'bench/views.ts', outDir: out, emptyOutDir: true, rollupOptions: { output: { entryFileNames: 'views.mjs' } } },
});
const { run } = await import(pathToFileURL(`${out}views.mjs`).href);
console.log(`Node ${process.version}`);
run([1_000, 10_000, 50_000], Number(process.env.BENCH_PRESSES ?? 21));
