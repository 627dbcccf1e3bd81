// Builds nothing: takes a screenshot of the current ui/dist preview after a
// short worked day, for a look by eye.
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { startStaticServer } from './static-server.mjs';

const output = process.argv[2] ?? 'test-results/preview.png';
const server = await startStaticServer(fileURLToPath(new URL('../dist/', import.meta.url)));
const browser = await launchChromium();
try {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.getByLabel('What are you working on?').fill('Inventory count, aisle 4');
  await page.getByRole('button', { name: 'Start work' }).click();
  await page.getByLabel('Note (optional)').fill('Started late: the delivery truck blocked the loading dock.');
  await page.getByRole('button', { name: 'Start break' }).click();
  await page.getByRole('button', { name: 'End break' }).click();
  await page.getByText('Ended break saved.').waitFor();
  await page.waitForTimeout(1200);
  await page.screenshot({ path: output, fullPage: true });
  console.log(`Screenshot: ${output}`);
} finally {
  await browser.close();
  await server.close();
}
