// Test harness for node tests: starts a private backend (PostgreSQL + norvane-backend) in
// a temporary folder on a free port, signs users in through the real sign-in page, and
// makes real supabase-js clients for it.
import { execFile } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { createClient as createSupabaseClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

const run = promisify(execFile);
const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const SCRIPT = join(ROOT, 'scripts/backend');

// Where a redirect lands in tests: a loopback page that never has to exist.
export const TEST_REDIRECT = 'http://127.0.0.1:9/auth-callback';

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/**
 * Starts a backend; `env` adds gateway settings (for example NORVANE_REFRESH_REUSE_SECONDS).
 * @returns {Promise<{url: string, publishableKey: string, dataDir: string, port: number, stop: () => Promise<void>}>}
 */
export async function startBackend({ env = {} } = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'norvane-backend-'));
  // As root the cluster runs as the postgres user, which must be able to enter the folder.
  if (process.getuid && process.getuid() === 0) chmodSync(dataDir, 0o711);
  const port = await freePort();
  const childEnv = { ...process.env, NORVANE_PG_EPHEMERAL: '1', ...env };
  let stdout;
  try {
    ({ stdout } = await run(SCRIPT, ['start', '--data', dataDir, '--port', String(port)], {
      env: childEnv,
      cwd: ROOT,
    }));
  } catch (error) {
    await run(SCRIPT, ['stop', '--data', dataDir], { env: childEnv, cwd: ROOT }).catch(() => {});
    rmSync(dataDir, { recursive: true, force: true });
    throw error;
  }
  const values = Object.fromEntries(
    stdout.split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
  let stopped = false;
  const start = () => run(SCRIPT, ['start', '--data', dataDir, '--port', String(port)], { env: childEnv, cwd: ROOT });
  return {
    url: values.NORVANE_BACKEND_URL,
    publishableKey: values.NORVANE_PUBLISHABLE_KEY,
    dataDir,
    port,
    /** Ends the gateway process (its sockets close) and starts it again on the same port. */
    async restartGateway() {
      const pid = Number(readFileSync(join(dataDir, 'gateway.pid'), 'utf8'));
      process.kill(pid, 'SIGTERM');
      for (let i = 0; i < 100 && isAlive(pid); i++) await new Promise((r) => setTimeout(r, 50));
      await start();
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      try {
        await run(SCRIPT, ['stop', '--data', dataDir], { env: childEnv, cwd: ROOT });
      } finally {
        rmSync(dataDir, { recursive: true, force: true });
      }
    },
  };
}

/**
 * Runs SQL as the cluster's superuser over its socket, for what no client request can do
 * (several statements in one transaction, say). Answers psql's output.
 */
export async function sql(backend, text) {
  const { stdout } = await run('psql', ['-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-h', join(backend.dataDir, 'run'),
    '-U', 'postgres', '-d', 'postgres', '-c', text]);
  return stdout;
}

/** The sign-in page's hidden form fields for a redirect target. */
export async function openSignInPage(backend, redirectTo = TEST_REDIRECT) {
  const url = `${backend.url}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent(redirectTo)}`;
  const res = await fetch(url);
  const html = await res.text();
  const field = (name) => html.match(new RegExp(`name="${name}" value="([^"]*)"`))?.[1];
  return { status: res.status, html, state: field('state'), redirectTo: field('redirect_to') };
}

/** Posts the sign-in form; answers the raw response (a 303 on success). */
export async function postSignIn(backend, fields) {
  return fetch(`${backend.url}/auth/v1/authorize`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ provider: 'google', ...fields }).toString(),
    redirect: 'manual',
  });
}

/**
 * Signs `email` in through the sign-in page (creating the account on first use).
 * @returns {Promise<{access_token: string, refresh_token: string, expires_in: number, expires_at: number, token_type: string, user: object}>}
 */
export async function signIn(backend, email) {
  const page = await openSignInPage(backend);
  if (page.status !== 200 || !page.state) throw new Error(`sign-in page answered ${page.status}`);
  const res = await postSignIn(backend, { email, redirect_to: page.redirectTo, state: page.state });
  const location = res.headers.get('location');
  if (res.status !== 303 || !location) throw new Error(`sign-in answered ${res.status}`);
  const params = new URLSearchParams(location.slice(location.indexOf('#') + 1));
  const session = {
    access_token: params.get('access_token'),
    refresh_token: params.get('refresh_token'),
    expires_in: Number(params.get('expires_in')),
    expires_at: Number(params.get('expires_at')),
    token_type: params.get('token_type'),
  };
  const userRes = await fetch(`${backend.url}/auth/v1/user`, {
    headers: { apikey: backend.publishableKey, authorization: `Bearer ${session.access_token}` },
  });
  if (!userRes.ok) throw new Error(`user lookup answered ${userRes.status}`);
  session.user = await userRes.json();
  return session;
}

/**
 * A real supabase-js client for the backend, signed in with `session` when given. The
 * session sits in the client's own storage, so it behaves as after a sign-in (refresh,
 * realtime token, sign-out).
 */
export function createClient(backend, session = null, options = {}) {
  const store = new Map();
  const storageKey = 'norvane-test-auth-token';
  if (session) store.set(storageKey, JSON.stringify(session));
  return createSupabaseClient(backend.url, backend.publishableKey, {
    auth: {
      storageKey,
      storage: {
        getItem: (k) => store.get(k) ?? null,
        setItem: (k, v) => void store.set(k, v),
        removeItem: (k) => void store.delete(k),
      },
      persistSession: true,
      autoRefreshToken: false,
      detectSessionInUrl: false,
    },
    realtime: { transport: WebSocket },
    ...options,
  });
}
