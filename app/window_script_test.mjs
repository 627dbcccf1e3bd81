// What the window loads at start, read from the interface as it is embedded: the page's entry
// script and everything it imports before it runs. It must hold none of the browser preview's
// back end, which only a plain browser loads; its size is printed beside the size it had while it
// carried that back end (a figure, as the benchmarks print theirs, not a check).
// Usage: node window_script_test.mjs <built interface folder>
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';

const dist = process.argv[2];
// The entry script's size in bytes while it held the preview's back end.
const SIZE_BEFORE = 267_097;
// Texts that only the preview's back end holds: its refusals.
const PREVIEW_MARKERS = [
  'Hosted work-event sync is available only in an enrolled desktop build.',
  'Add a queued event before testing recovery.',
];

const read = (path) => readFileSync(join(dist, path), 'utf8');

/** The entry script and every script it imports statically, as paths inside the folder. */
function loadedAtStart(html) {
  const entries = [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((match) => match[1]);
  const preloads = [...html.matchAll(/<link\b[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)].map((match) => match[1]);
  assert.equal(entries.length, 1, `one entry script, not ${entries.length}`);
  const seen = new Set();
  const visit = (path) => {
    if (seen.has(path)) return;
    seen.add(path);
    // Minified static imports: import{a as b}from"./x.js" and import"./y.js"; import() is lazy.
    for (const match of read(path).matchAll(/\bimport\s*(?:[\w$*{}\s,]+?\s*from\s*)?["'`](\.{1,2}\/[^"'`]+)["'`]/g)) {
      visit(normalize(join(dirname(path), match[1])));
    }
  };
  for (const src of [...entries, ...preloads]) visit(normalize(src));
  return [...seen];
}

const files = (folder) =>
  readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? files(join(folder, entry.name)) : [relative(dist, join(folder, entry.name))],
  );

const atStart = loadedAtStart(read('index.html'));
const bytes = atStart.reduce((sum, path) => sum + Buffer.byteLength(read(path)), 0);
const ratio = (bytes / SIZE_BEFORE).toFixed(3);
console.log(`loaded at start: ${atStart.join(', ')}: ${bytes} bytes, ${ratio}x the ${SIZE_BEFORE} it had with the preview's back end`);
for (const path of atStart) {
  for (const marker of PREVIEW_MARKERS) assert.ok(!read(path).includes(marker), `${path} holds "${marker}"`);
}
// The markers are the back end's: they are in a script of their own, loaded only by a browser.
const lazy = files(dist).filter((path) => path.endsWith('.js') && PREVIEW_MARKERS.every((marker) => read(path).includes(marker)));
assert.equal(lazy.length, 1, `the preview's back end in one script of its own, found in ${lazy.length}`);
assert.ok(!atStart.includes(lazy[0]));
console.log(`ok: the preview's back end is only in ${lazy[0]}`);
