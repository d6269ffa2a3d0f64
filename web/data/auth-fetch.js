// The network below the journal: every request gets a time-out, and a 401 is answered by one
// shared session refresh and a single resend with the new token.
import { REQUEST_TIMEOUT_MS } from './constants.js';

/**
 * fetch: the platform's fetch; refreshSession: () → Promise of a session or null.
 */
export function createAuthRetryFetch({ fetch, refreshSession, timeoutMs = REQUEST_TIMEOUT_MS }) {
  let refreshing = null;

  function refreshOnce() {
    if (!refreshing) {
      refreshing = Promise.resolve()
        .then(refreshSession)
        .catch(() => null)
        .finally(() => { refreshing = null; });
    }
    return refreshing;
  }

  return async function authRetryFetch(input, options = {}) {
    const first = await fetch(input, { ...options, signal: options.signal ?? AbortSignal.timeout(timeoutMs) });
    const address = typeof input === 'string' ? input : input.url ?? String(input);
    if (first.status !== 401 || address.includes('/auth/v1/')) return first;
    const session = await refreshOnce();
    if (!session?.access_token) return first;
    const headers = new Headers(options.headers);
    headers.set('authorization', `Bearer ${session.access_token}`);
    return fetch(input, { ...options, headers, signal: options.signal ?? AbortSignal.timeout(timeoutMs) });
  };
}
