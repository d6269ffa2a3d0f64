// The page's one backend client: the client library over the offline journal over the
// authenticating, time-limited network.
import { createClient } from '@supabase/supabase-js';
import { createAuthRetryFetch } from './auth-fetch.js';
import { createJournal } from './journal.js';
import { newId } from './ids.js';

/* global __NORVANE_BACKEND_URL__, __NORVANE_PUBLISHABLE_KEY__ */
export const BACKEND_URL = typeof __NORVANE_BACKEND_URL__ === 'string' ? __NORVANE_BACKEND_URL__ : '';
export const PUBLISHABLE_KEY = typeof __NORVANE_PUBLISHABLE_KEY__ === 'string' ? __NORVANE_PUBLISHABLE_KEY__ : '';

/** Whether the build carries the backend's address and key. */
export const hasBackendConfig = Boolean(BACKEND_URL && PUBLISHABLE_KEY);

export const journal = createJournal({
  storage: window.localStorage,
  locks: navigator.locks ?? null,
  newId,
  onSynced: () => window.dispatchEvent(new Event('norvane-synced')),
});

// A window that closes right after a task write still starts the replay that write asked for.
window.addEventListener('pagehide', () => journal.startPendingReplay());

// Filled in once the client exists: the refresh below needs the client, the client needs the fetch.
let client = null;

const authRetryFetch = createAuthRetryFetch({
  fetch: (input, options) => window.fetch(input, options),
  refreshSession: async () => {
    const { data, error } = await client.auth.refreshSession();
    return error ? null : data.session;
  },
});

client = hasBackendConfig
  ? createClient(BACKEND_URL, PUBLISHABLE_KEY, {
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: true, flowType: 'implicit' },
    global: { fetch: (input, options) => journal.journalFetch(input, options, authRetryFetch) },
  })
  : null;

export const backendClient = client;
