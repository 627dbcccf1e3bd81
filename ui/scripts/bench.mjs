// Prints how long the worker screen takes to take in a runtime snapshot of
// 10,000 events and draw it in Chromium, next to the same for 100 events.
// Figures only: nothing here passes or fails on time.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { startStaticServer } from './static-server.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const rounds = Number(process.env.BENCH_ROUNDS ?? 15);
const warmup = 3;

execFileSync(process.execPath, [fileURLToPath(new URL('../node_modules/vite/bin/vite.js', import.meta.url)), 'build', '--config', 'vite.bench.config.ts', '--logLevel', 'warn'], {
  cwd: ui,
  stdio: 'inherit',
});

const server = await startStaticServer(fileURLToPath(new URL('../.bench-dist/', import.meta.url)));
const browser = await launchChromium({ viewport: { width: 1180, height: 720 } });

/**
 * What the page's `tindlemarshBench.run` answers (see bench/main.tsx).
 * @typedef {{ layoutMs: number, frameMs: number }} Timing
 * @typedef {{ events: number, drawnRows: number, objects: Timing[], parsed: Timing[] }} BenchFigures
 */

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

/** @param {number[]} values */
function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${median(values).toFixed(1)} ms  (min ${sorted[0]?.toFixed(1)}, max ${sorted.at(-1)?.toFixed(1)})`;
}

try {
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(`${server.url}bench/index.html`);
  await page.waitForFunction(() => /** @type {any} */ (window).tindlemarshBench?.ready === true);

  console.log(`Chromium ${browser.context.browser()?.version() ?? ''}, window 1180x720, medians of ${rounds} rounds after ${warmup} warm-up rounds`);
  console.log('From the moment "Sync now" gets its answer: until the new list is laid out / until the frame showing it ends.');
  // Both sizes once unmeasured first, so neither pays for the first compilations.
  for (const count of [10_000, 100]) {
    await page.evaluate(([events, warm]) => /** @type {any} */ (window).tindlemarshBench.run(events, 0, warm), [count, warmup]);
  }
  /** @type {Record<number, { layout: number, frame: number }>} */
  const medians = {};
  for (const count of [100, 10_000]) {
    /** @type {BenchFigures} */
    const figures = await page.evaluate(
      ([events, measured, warm]) => /** @type {any} */ (window).tindlemarshBench.run(events, measured, warm),
      [count, rounds, warmup],
    );
    const label = `${figures.events.toLocaleString('en-US')} events`;
    medians[count] = {
      layout: median(figures.objects.map((timing) => timing.layoutMs)),
      frame: median(figures.objects.map((timing) => timing.frameMs)),
    };
    console.log(`  ${label}, snapshot object:`);
    console.log(`    laid out: ${summary(figures.objects.map((timing) => timing.layoutMs))}`);
    console.log(`    drawn:    ${summary(figures.objects.map((timing) => timing.frameMs))}`);
    console.log(`  ${label}, snapshot parsed from JSON text first (the command channel's share):`);
    console.log(`    laid out: ${summary(figures.parsed.map((timing) => timing.layoutMs))}`);
    console.log(`    drawn:    ${summary(figures.parsed.map((timing) => timing.frameMs))}`);
    console.log(`  rows in the document: ${figures.drawnRows} of ${label}`);
  }
  const big = medians[10_000];
  const small = medians[100];
  console.log(
    `10,000-event snapshot applied and drawn: ${big.frame.toFixed(1)} ms (laid out after ${big.layout.toFixed(1)} ms);` +
      ` 100 events: ${small.frame.toFixed(1)} ms (${small.layout.toFixed(1)} ms)`,
  );
} finally {
  await browser.close();
  await server.close();
}
