// Sign-in page, access tokens and refresh-token rotation, through the real client library
// where it is involved.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { createClient, openSignInPage, postSignIn, signIn, startBackend } from './support/backend.mjs';

const REUSE_WINDOW_S = 1;
let backend;

before(async () => {
  backend = await startBackend({ env: { NORVANE_REFRESH_REUSE_SECONDS: String(REUSE_WINDOW_S) } });
});
after(async () => backend?.stop());

const b64url = (x) => Buffer.from(typeof x === 'string' ? x : JSON.stringify(x)).toString('base64url');
const decode = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());
function sign(payload, secret, header = { alg: 'HS256', typ: 'JWT' }) {
  const input = `${b64url(header)}.${b64url(payload)}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}
function refresh(token) {
  return fetch(`${backend.url}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST',
    headers: { apikey: backend.publishableKey, 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token: token }),
  });
}
const restWith = (token) => fetch(`${backend.url}/rest/v1/tasks?select=id`, {
  headers: { apikey: backend.publishableKey, authorization: `Bearer ${token}` },
});
const userWith = (token) => fetch(`${backend.url}/auth/v1/user`, {
  headers: { apikey: backend.publishableKey, authorization: `Bearer ${token}` },
});

describe('sign-in page', () => {
  test('allowed redirect targets get the form; others are refused', async () => {
    for (const target of ['corvale://auth-callback', 'http://localhost:3000/', 'http://127.0.0.1:8123/app/index.html?x=1', 'https://localhost/']) {
      const page = await openSignInPage(backend, target);
      assert.equal(page.status, 200, target);
      assert.match(page.html, /type="email"/);
      assert.match(page.html, /<button/);
    }
    for (const target of ['https://evil.example.com/', 'http://localhost@evil.example.com/', 'http://127.0.0.1.evil.example.com/',
      'javascript:alert(1)', 'corvale://auth-callbackx', 'http://localhost:80x/', '']) {
      const page = await openSignInPage(backend, target);
      assert.equal(page.status, 400, target);
      assert.equal(page.state, undefined);
    }
  });

  test('the redirect target is escaped in the page', async () => {
    const page = await openSignInPage(backend, 'http://127.0.0.1:5/"><script>alert(1)</script>');
    assert.equal(page.status, 200);
    assert.doesNotMatch(page.html, /<script>/);
    assert.match(page.html, /&quot;&gt;&lt;script&gt;/);
  });

  test('the form post redirects with the implicit-grant fragment; the same address is the same user', async () => {
    const page = await openSignInPage(backend, 'corvale://auth-callback');
    const res = await postSignIn(backend, { email: 'Eve@Example.com', redirect_to: 'corvale://auth-callback', state: page.state });
    assert.equal(res.status, 303);
    const location = res.headers.get('location');
    assert.ok(location.startsWith('corvale://auth-callback#'));
    const p = new URLSearchParams(location.split('#')[1]);
    assert.equal(p.get('token_type'), 'bearer');
    assert.equal(p.get('expires_in'), '3600');
    assert.ok(p.get('refresh_token'));
    const claims = decode(p.get('access_token'));
    assert.equal(claims.role, 'authenticated');
    assert.equal(claims.email, 'Eve@Example.com');
    assert.equal(claims.exp - claims.iat, 3600);
    assert.equal(Number(p.get('expires_at')), claims.exp);
    assert.equal(JSON.parse(Buffer.from(p.get('access_token').split('.')[0], 'base64url')).alg, 'HS256');
    const again = await signIn(backend, 'eve@example.com');
    assert.equal(again.user.id, claims.sub);
  });

  test('a post with a foreign redirect, a bad form token or a bad address signs nobody in', async () => {
    const page = await openSignInPage(backend, 'http://127.0.0.1:9/cb');
    const cases = [
      { email: 'x@example.com', redirect_to: 'https://evil.example.com/', state: page.state },
      { email: 'x@example.com', redirect_to: 'http://127.0.0.1:9/other', state: page.state },
      { email: 'x@example.com', redirect_to: 'http://127.0.0.1:9/cb', state: '99999999999.forged' },
      { email: 'x@example.com', redirect_to: 'http://127.0.0.1:9/cb' },
      { email: 'not an address', redirect_to: 'http://127.0.0.1:9/cb', state: page.state },
      { email: '<b>@x', redirect_to: 'http://127.0.0.1:9/cb', state: page.state },
    ];
    for (const fields of cases) {
      const res = await postSignIn(backend, fields);
      assert.equal(res.status, 400, JSON.stringify(fields));
      assert.equal(res.headers.get('location'), null);
      assert.doesNotMatch(await res.text(), /<b>/);
    }
  });
});

describe('access tokens', () => {
  test('the secret is generated into the data folder, readable by its owner only', () => {
    const st = statSync(join(backend.dataDir, 'jwt_secret'));
    assert.equal(st.mode & 0o777, 0o600);
  });

  test('forged, expired and foreign tokens are refused', async () => {
    const s = await signIn(backend, 'frank@example.com');
    const secret = readFileSync(join(backend.dataDir, 'jwt_secret'), 'utf8').trim();
    const claims = decode(s.access_token);
    const [h, p] = s.access_token.split('.');
    const forged = {
      'alg none': `${b64url({ alg: 'none', typ: 'JWT' })}.${p}.`,
      'wrong signature': `${h}.${p}.${b64url('x'.repeat(32))}`,
      'changed payload': `${h}.${b64url({ ...claims, sub: crypto.randomUUID() })}.${s.access_token.split('.')[2]}`,
      expired: sign({ ...claims, exp: Math.floor(Date.now() / 1000) - 10 }, secret),
      'another secret': sign(claims, 'another-secret-another-secret-another'),
      'service role by another secret': sign({ ...claims, role: 'service_role' }, 'x'.repeat(40)),
      'unknown role': sign({ ...claims, role: 'postgres' }, secret),
    };
    assert.equal((await restWith(s.access_token)).status, 200);
    for (const [name, token] of Object.entries(forged)) {
      const rest = await restWith(token);
      assert.equal(rest.status, 401, name);
      assert.ok(['PGRST301', 'PGRST303'].includes((await rest.json()).code), name);
      assert.equal((await userWith(token)).status, 403, name);
    }
  });
});

describe('refresh tokens', () => {
  test('rotation: a new pair each time; the client library refreshes and signs out', async () => {
    const s = await signIn(backend, 'gina@example.com');
    const db = createClient(backend, s);
    const { data, error } = await db.auth.refreshSession();
    assert.equal(error, null);
    assert.notEqual(data.session.refresh_token, s.refresh_token);
    assert.equal(data.session.user.id, s.user.id);
    assert.equal((await db.from('tasks').select('id')).error, null);
    const out = await db.auth.signOut();
    assert.equal(out.error, null);
    const after = await refresh(data.session.refresh_token);
    assert.equal(after.status, 400);
    assert.equal((await userWith(data.session.access_token)).status, 403);
  });

  test('two windows refreshing the same token at once both stay signed in', async () => {
    const s = await signIn(backend, 'hal@example.com');
    const [r1, r2] = await Promise.all([refresh(s.refresh_token), refresh(s.refresh_token)]);
    assert.deepEqual([r1.status, r2.status], [200, 200]);
    const [j1, j2] = [await r1.json(), await r2.json()];
    assert.equal(j1.user.id, s.user.id);
    assert.equal(j2.user.id, s.user.id);
    // Whichever token a window kept goes on working after the window has passed.
    await sleep(REUSE_WINDOW_S * 1000 + 200);
    const later = await refresh(j1.refresh_token);
    assert.equal(later.status, 200);
  });

  test('a reused token outside the window revokes the whole session', async () => {
    const s = await signIn(backend, 'ida@example.com');
    const t1 = (await (await refresh(s.refresh_token)).json()).refresh_token;
    const t2 = (await (await refresh(t1)).json()).refresh_token;
    await sleep(REUSE_WINDOW_S * 1000 + 200);
    const reuse = await refresh(s.refresh_token);
    assert.equal(reuse.status, 400);
    assert.equal((await reuse.json()).error_code, 'refresh_token_already_used');
    const current = await refresh(t2);
    assert.equal(current.status, 400);
  });

  test('unknown or malformed refresh requests are refused', async () => {
    for (const body of [JSON.stringify({ refresh_token: 'nope' }), JSON.stringify({}), '{', JSON.stringify({ refresh_token: 5 })]) {
      const res = await fetch(`${backend.url}/auth/v1/token?grant_type=refresh_token`, {
        method: 'POST', headers: { apikey: backend.publishableKey, 'content-type': 'application/json' }, body,
      });
      assert.equal(res.status, 400, body);
    }
    const grant = await fetch(`${backend.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', headers: { apikey: backend.publishableKey }, body: '{}',
    });
    assert.equal(grant.status, 400);
  });
});
