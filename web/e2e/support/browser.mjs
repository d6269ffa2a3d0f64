// What the browser tests share: building the web UI for a backend, serving it on loopback,
// starting Chromium, and the recording stand-in for the desktop shell's bridge.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const rootDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

/** Builds the web UI into a fresh folder with the given backend settings. */
export async function buildWeb({ url = '', publishableKey = '' } = {}) {
  const outDir = await mkdtemp(join(tmpdir(), 'norvane-web-'));
  await new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [join(rootDir, 'web', 'build.mjs'), '--out', outDir], {
      env: { ...process.env, NORVANE_BACKEND_URL: url, NORVANE_PUBLISHABLE_KEY: publishableKey },
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`web build exited with ${code}`))));
  });
  return outDir;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff' };

/** Serves a built web UI on 127.0.0.1; unknown paths answer the page itself. */
export async function serveWeb(dir) {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(dir, path);
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = join(dir, 'index.html');
      body = await readFile(file);
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
    dir,
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    timeout: 30_000,
  });
}

/**
 * The desktop shell's bridge as an init script: it records every invocation, answers null,
 * delivers "plugin:event|emit" to this page's listeners, and lets the test dispatch events.
 */
export function bridgeStandIn(label = 'main') {
  return `(() => {
    const listeners = new Map();
    const calls = [];
    const dispatch = (event, payload) => {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    };
    window.__NORVANE_BRIDGE__ = {
      label: ${JSON.stringify(label)},
      calls,
      invoke(command, args) {
        calls.push({ command, args: args ?? null });
        if (command === 'plugin:event|emit') setTimeout(() => dispatch(args.event, args.payload), 0);
        return Promise.resolve(null);
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return () => listeners.get(event).delete(handler);
      },
      dispatch,
    };
  })();`;
}

export async function removeDir(dir) {
  await rm(dir, { recursive: true, force: true });
}
