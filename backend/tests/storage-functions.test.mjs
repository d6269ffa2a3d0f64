// Attachments storage and the two edge functions, through the real client library.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { createClient, signIn, startBackend } from './support/backend.mjs';

let backend, a, b, dbA, dbB;

before(async () => {
  backend = await startBackend();
  [a, b] = await Promise.all(['st-ann@example.com', 'st-ben@example.com'].map((e) => signIn(backend, e)));
  [dbA, dbB] = [a, b].map((s) => createClient(backend, s));
});
after(async () => backend?.stop());

// A request whose path reaches the server exactly as written (fetch would normalise "..").
function rawPost(path, headers, body) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: backend.port, method: 'POST', path, headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const publicUrl = (path) => `${backend.url}/storage/v1/object/public/task-attachments/${path.split('/').map(encodeURIComponent).join('/')}`;

describe('storage', () => {
  test('upload → public read gives the same bytes → remove → 404', async () => {
    const bytes = Buffer.from([0, 1, 2, 250, 255, 10, 13, 0x7f]);
    const path = `${a.user.id}/${crypto.randomUUID()}/${crypto.randomUUID()}-report 1 (draft) ü.bin`;
    const up = await dbA.storage.from('task-attachments').upload(path, bytes, { upsert: false, cacheControl: '3600', contentType: 'application/octet-stream' });
    assert.equal(up.error, null);
    assert.equal(up.data.path, path);

    const res = await fetch(publicUrl(path));  // a browser's plain GET: no key, no token
    assert.equal(res.status, 200);
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);
    assert.equal(res.headers.get('cache-control'), 'max-age=3600');

    const again = await dbA.storage.from('task-attachments').upload(path, Buffer.from('other'), { upsert: false });
    assert.equal(again.error?.statusCode ?? again.error?.status, '409' === String(again.error?.statusCode) ? '409' : 409);

    const removed = await dbA.storage.from('task-attachments').remove([path]);
    assert.equal(removed.error, null);
    assert.deepEqual(removed.data.map((o) => o.name), [path]);
    assert.equal((await fetch(publicUrl(path))).status, 404);
  });

  test('a Blob is sent as a form and stored with its type', async () => {
    const path = `${a.user.id}/t/${crypto.randomUUID()}-note.txt`;
    const up = await dbA.storage.from('task-attachments').upload(path, new Blob(['hello file'], { type: 'text/plain' }), { upsert: false });
    assert.equal(up.error, null);
    const res = await fetch(publicUrl(path));
    assert.equal(await res.text(), 'hello file');
    assert.match(res.headers.get('content-type'), /^text\/plain/);
  });

  test('traversal, foreign prefixes and signed-out uploads are refused', async () => {
    const bad = [
      `${b.user.id}/x/stolen.txt`,
      `../${a.user.id}/x.txt`,
      `${a.user.id}/../${b.user.id}/x.txt`,
      `${a.user.id}/./x.txt`,
      `${a.user.id}/x\u0000.txt`,
      `${a.user.id}`,
      `${a.user.id}/x\\..\\y.txt`,
    ];
    const headers = { apikey: backend.publishableKey, authorization: `Bearer ${a.access_token}`, 'x-upsert': 'false' };
    for (const path of bad) {
      const status = await rawPost(`/storage/v1/object/task-attachments/${path.split('/').map(encodeURIComponent).join('/')}`, headers, 'x');
      assert.ok([400, 403].includes(status), `${JSON.stringify(path)} → ${status}`);
    }
    for (const path of [`/storage/v1/object/task-attachments//etc/passwd`, `/storage/v1/object/task-attachments/${a.user.id}/%2e%2e/%2e%2e/x`,
      `/storage/v1/object/..%2Ftask-attachments/${a.user.id}/x`]) {
      assert.equal(await rawPost(path, headers, 'x'), 400, path);
    }
    const anon = await createClient(backend).storage.from('task-attachments').upload(`${a.user.id}/x/anon.txt`, Buffer.from('x'));
    assert.ok(anon.error);
    // B cannot remove A's object.
    const path = `${a.user.id}/k/${crypto.randomUUID()}-keep.txt`;
    await dbA.storage.from('task-attachments').upload(path, Buffer.from('keep'));
    const rm = await dbB.storage.from('task-attachments').remove([path]);
    assert.deepEqual(rm.data, []);
    assert.equal((await fetch(publicUrl(path))).status, 200);
  });

  test('an upload over the size limit answers 413', async () => {
    const res = await fetch(`${backend.url}/storage/v1/object/task-attachments/${a.user.id}/big/file.bin`, {
      method: 'POST',
      headers: { apikey: backend.publishableKey, authorization: `Bearer ${a.access_token}` },
      body: Buffer.alloc(51 * 1024 * 1024),
    });
    assert.equal(res.status, 413);
  });
});

describe('edge functions', () => {
  test('invite-team-member: an existing account, a pending address, bad bodies, signed out', async () => {
    const existing = await dbA.functions.invoke('invite-team-member', { body: { name: 'Ben', email: 'ST-BEN@example.com' } });
    assert.equal(existing.error, null);
    assert.deepEqual(existing.data, { userId: b.user.id });
    const pending = await dbA.functions.invoke('invite-team-member', { body: { name: 'New', email: 'newcomer@example.com' } });
    assert.deepEqual(pending.data, { userId: null });

    const call = (token, body) => fetch(`${backend.url}/functions/v1/invite-team-member`, {
      method: 'POST', headers: { apikey: backend.publishableKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body,
    });
    for (const body of ['{"name":"x","email":"not-an-address"}', '{"name":5,"email":"x@example.com"}', '[1]', '{', '{"name":"me","email":"st-ann@example.com"}']) {
      const res = await call(a.access_token, body);
      assert.equal(res.status, 400, body);
      assert.equal(typeof (await res.json()).error, 'string');
    }
    const signedOut = await call(backend.publishableKey, '{"name":"x","email":"x@example.com"}');
    assert.equal(signedOut.status, 401);
    assert.match((await signedOut.json()).error, /Sign in/);
  });

  test('feedback: valid reports are stored (signed in or not); invalid ones are refused', async () => {
    const ok = await dbA.functions.invoke('feedback', {
      body: { email: 'st-ann@example.com', comment: 'Works well', build: '0.1.0', platform: 'desktop',
        attachment: { filename: 'shot.png', contentType: 'image/png', base64: Buffer.from('png bytes').toString('base64') } },
    });
    assert.equal(ok.error, null);
    assert.ok(ok.data.id);
    const anon = await createClient(backend).functions.invoke('feedback', { body: { email: 'x@example.com', comment: 'hi', build: '1', platform: 'mobile' } });
    assert.equal(anon.error, null);

    const base = { email: 'x@example.com', comment: 'c', build: '1', platform: 'desktop' };
    const bad = [
      [{ ...base, email: 'nope' }, 400],
      [{ ...base, comment: '   ' }, 400],
      [{ ...base, platform: 'tv' }, 400],
      [{ ...base, attachment: { filename: 'a', base64: '***' } }, 400],
      [{ ...base, attachment: { filename: 'a', base64: Buffer.alloc(10 * 1024 * 1024 + 1).toString('base64') } }, 413],
    ];
    for (const [body, status] of bad) {
      const res = await fetch(`${backend.url}/functions/v1/feedback`, {
        method: 'POST', headers: { apikey: backend.publishableKey, authorization: `Bearer ${backend.publishableKey}`, 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
      assert.equal(res.status, status, JSON.stringify(body).slice(0, 80));
    }
    const exact = await fetch(`${backend.url}/functions/v1/feedback`, {
      method: 'POST', headers: { apikey: backend.publishableKey, 'content-type': 'application/json' },
      body: JSON.stringify({ ...base, attachment: { filename: 'max.bin', contentType: 'application/octet-stream', base64: Buffer.alloc(10 * 1024 * 1024).toString('base64') } }),
    });
    assert.equal(exact.status, 201);
  });
});
