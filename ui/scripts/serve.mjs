// Serves the built preview on a fixed loopback port.
import { fileURLToPath } from 'node:url';
import { startStaticServer } from './static-server.mjs';

const port = Number(process.env.PREVIEW_PORT ?? 4173);
const root = fileURLToPath(new URL('../dist/', import.meta.url));
const server = await startStaticServer(root, port);
console.log(`Tindlemarsh Desktop preview: ${server.url}`);
console.log('Press Ctrl+C to stop.');
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => void server.close().then(() => process.exit(0)));
}
