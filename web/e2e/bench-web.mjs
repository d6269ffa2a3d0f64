// Measures the web UI in Chromium: task write acknowledgement and journal reads with a large
// cache and queue, and (when the local backend harness is present) a full load of 3,000 tasks.
import { build } from 'esbuild';
import { createServer } from 'node:http';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bridgeStandIn, buildWeb, launchBrowser, removeDir, serveWeb } from './support/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const harnessPath = join(here, '..', '..', 'backend', 'tests', 'support', 'backend.mjs');
const format = (s) => `p50 ${s.p50.toFixed(2)} ms, p95 ${s.p95.toFixed(2)} ms, max ${s.max.toFixed(2)} ms (n=${s.n})`;

async function journalBench(browser, stalled) {
  const bundle = await build({ entryPoints: [join(here, 'bench-entry.js')], bundle: true, format: 'esm', write: false, target: 'chrome110' });
  const script = bundle.outputFiles[0].text;
  const server = createServer((request, response) => {
    if (request.url === '/bench.js') {
      response.writeHead(200, { 'Content-Type': 'text/javascript' });
      response.end(script);
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><script type="module" src="/bench.js"></script>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // A port nobody listens on: the backend is unreachable for the whole run.
  const closed = createServer();
  await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
  const backendUrl = `http://127.0.0.1:${closed.address().port}`;
  await new Promise((resolve) => closed.close(resolve));
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => typeof window.runJournalBench === 'function', null, { timeout: 10_000 });
    const result = await page.evaluate((params) => window.runJournalBench(params), { backendUrl, cachedRows: 5000, queuedWrites: 300, samples: 50, stalled });
    await page.close();
    return result;
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
}

async function loadAllBench(browser) {
  if (!existsSync(harnessPath)) return null;
  const harness = await import(harnessPath);
  const backend = await harness.startBackend();
  let site;
  try {
    const session = await harness.signIn(backend, `bench-${Date.now()}@example.test`);
    const db = harness.createClient(backend, session);
    const today = new Date();
    const rows = Array.from({ length: 3000 }, (_, index) => {
      const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() + (index % 15) - 7);
      const key = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
      return { user_id: session.user.id, title: `Bench task ${index}`, status: 'open', due_date: key, sort_order: index };
    });
    for (let start = 0; start < rows.length; start += 500) {
      const { error } = await db.from('tasks').insert(rows.slice(start, start + 500));
      if (error) throw new Error(error.message);
    }
    site = await serveWeb(await buildWeb({ url: backend.url, publishableKey: backend.publishableKey }));
    const context = await browser.newContext();
    await context.addInitScript(bridgeStandIn('main'));
    const page = await context.newPage();
    await page.goto(site.url);
    await page.locator('#authGate').waitFor({ state: 'visible', timeout: 10_000 });
    const link = `corvale://auth-callback#access_token=${session.access_token}&refresh_token=${session.refresh_token}`;
    await page.evaluate((address) => window.__NORVANE_BRIDGE__.dispatch('deep-link-urls', [address]), link);
    await page.locator('.task-list-row').first().waitFor({ timeout: 30_000 });
    await page.waitForTimeout(1000);
    const times = [];
    for (let run = 0; run < 5; run += 1) {
      times.push(await page.evaluate(() => new Promise((resolve) => {
        const bar = document.getElementById('loadingBar');
        const start = performance.now();
        let seen = false;
        const observer = new MutationObserver(() => {
          if (!bar.hidden) seen = true;
          else if (seen) { observer.disconnect(); resolve(performance.now() - start); }
        });
        observer.observe(bar, { attributes: true });
        document.getElementById('refreshBtn').click();
      })));
    }
    const shown = await page.locator('.task-list-row').count();
    await context.close();
    times.sort((a, b) => a - b);
    return { times, shown };
  } finally {
    if (site) { await site.close(); await removeDir(site.dir); }
    await backend.stop();
  }
}

const browser = await launchBrowser();
try {
  for (const [name, stalled] of [['backend unreachable', false], ['replay stalled on a silent backend', true]]) {
    const journal = await journalBench(browser, stalled);
    console.log(`[${name}]`);
    console.log(`  Task write acknowledgement (5,000 cached rows, growing to ${journal.queued} queued writes): ${format(journal.writes)}`);
    console.log(`  Task read answered from the journal (${journal.rowsPerRead} rows per read, ${journal.queued} queued writes): ${format(journal.reads)}`);
    console.log(`  Platform share of a write: lock round trip ${format(journal.lock)}; storing the ${journal.queueChars}-character queue ${format(journal.store)}`);
    console.log(`  Web storage used: ${(journal.journalChars / 1e6).toFixed(2)} million characters`);
  }
  const load = await loadAllBench(browser);
  if (load) console.log(`Full reload of 3,000 tasks (loading bar shown to hidden): median ${load.times[2].toFixed(0)} ms, runs ${load.times.map((t) => t.toFixed(0)).join(', ')} ms; ${load.shown} rows shown`);
  else console.log('Full load of 3,000 tasks: skipped, the local backend harness (backend/tests/support/backend.mjs) is not present');
} finally {
  await browser.close();
}
