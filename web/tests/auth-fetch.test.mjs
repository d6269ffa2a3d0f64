import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAuthRetryFetch } from '../data/auth-fetch.js';

function rig({ session }) {
  const sent = [];
  let refreshes = 0;
  let release;
  const refreshed = new Promise((resolve) => { release = resolve; });
  const retry = createAuthRetryFetch({
    fetch: async (address, options) => {
      const authorization = new Headers(options.headers).get('authorization');
      sent.push({ address, authorization, signal: options.signal });
      return new Response(null, { status: authorization === 'Bearer fresh' ? 200 : 401 });
    },
    refreshSession: async () => { refreshes += 1; await refreshed; return session; },
  });
  return { sent, retry, release, refreshes: () => refreshes };
}

test('401s arriving together share one refresh and are each sent once more with the new token', async () => {
  const r = rig({ session: { access_token: 'fresh' } });
  const options = { headers: { authorization: 'Bearer stale' } };
  const both = Promise.all([r.retry('https://p/rest/v1/tasks', options), r.retry('https://p/rest/v1/projects', options)]);
  await new Promise((resolve) => setImmediate(resolve));
  r.release();
  const answers = await both;
  assert.deepEqual(answers.map((answer) => answer.status), [200, 200]);
  assert.equal(r.refreshes(), 1);
  assert.deepEqual(r.sent.map((request) => request.authorization), ['Bearer stale', 'Bearer stale', 'Bearer fresh', 'Bearer fresh']);
});

test('without a new session, or on an authentication address, the first 401 is the answer', async () => {
  const signedOut = rig({ session: null });
  signedOut.release();
  assert.equal((await signedOut.retry('https://p/rest/v1/tasks', { headers: {} })).status, 401);
  assert.equal(signedOut.sent.length, 1);

  const auth = rig({ session: { access_token: 'fresh' } });
  auth.release();
  assert.equal((await auth.retry('https://p/auth/v1/user', { headers: {} })).status, 401);
  assert.equal(auth.refreshes(), 0);
});

test('a request without its own signal gets a time-out; a caller\'s signal is kept', async () => {
  const r = rig({ session: null });
  r.release();
  const own = new AbortController();
  await r.retry('https://p/rest/v1/tasks', { signal: own.signal });
  await r.retry('https://p/rest/v1/tasks', {});
  assert.equal(r.sent[0].signal, own.signal);
  assert.ok(r.sent[1].signal instanceof AbortSignal && r.sent[1].signal !== own.signal);
});
