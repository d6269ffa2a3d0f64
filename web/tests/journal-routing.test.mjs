import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createJournal } from '../data/journal.js';
import { memoryLocks, memoryStorage, sequentialId, tokenFor } from './support/journal-fixtures.mjs';

const ANNA = '11111111-1111-4111-8111-111111111111';
const BASE = 'https://project.example';

function rig() {
  const sent = [];
  const network = async (address, options = {}) => {
    sent.push({ address: String(address), method: options.method ?? 'GET' });
    return new Response('[]', { status: 200 });
  };
  const journal = createJournal({ storage: memoryStorage(), locks: memoryLocks(), newId: sequentialId, setTimer: () => 0 });
  return { journal, sent, network };
}

test('what the journal leaves to the network untouched, and how it widens task reads', async () => {
  const signedIn = { authorization: `Bearer ${tokenFor(ANNA)}`, apikey: 'key' };
  const signedOut = { authorization: 'Bearer sb_publishable_key', apikey: 'key' };
  const cases = [
    ['auth request', `${BASE}/auth/v1/token?grant_type=refresh_token`, 'POST', signedIn, `${BASE}/auth/v1/token?grant_type=refresh_token`],
    ['rpc call', `${BASE}/rest/v1/rpc/do_something`, 'POST', signedIn, `${BASE}/rest/v1/rpc/do_something`],
    ['signed out', `${BASE}/rest/v1/tasks?select=title`, 'GET', signedOut, `${BASE}/rest/v1/tasks?select=title`],
    ['storage', `${BASE}/storage/v1/object/task-attachments/a/b`, 'POST', signedIn, `${BASE}/storage/v1/object/task-attachments/a/b`],
    ['write to another table', `${BASE}/rest/v1/projects?id=eq.1`, 'DELETE', signedIn, `${BASE}/rest/v1/projects?id=eq.1`],
    ['narrow task read', `${BASE}/rest/v1/tasks?select=title,id,status&due_date=eq.2026-05-10`, 'GET', signedIn,
      `${BASE}/rest/v1/tasks?select=title%2Cid%2Cstatus%2Cuser_id%2Cupdated_at&due_date=eq.2026-05-10&deleted_at=is.null`],
    ['full task read', `${BASE}/rest/v1/tasks?select=*&is_deleted_occurrence=eq.true`, 'GET', signedIn,
      `${BASE}/rest/v1/tasks?select=*&is_deleted_occurrence=eq.true&deleted_at=is.null`],
    ['trash read', `${BASE}/rest/v1/tasks?select=*&deleted_at=not.is.null`, 'GET', signedIn, `${BASE}/rest/v1/tasks?select=*&deleted_at=not.is.null`],
    ['task delete', `${BASE}/rest/v1/tasks?id=eq.1`, 'DELETE', signedIn, `${BASE}/rest/v1/tasks?id=eq.1`],
  ];
  for (const [name, address, method, headers, expected] of cases) {
    const { journal, sent, network } = rig();
    await journal.journalFetch(address, { method, headers }, network);
    assert.deepEqual(sent, [{ address: expected, method }], name);
  }
});

test('a task insert is answered at once with filled ids and the token\'s owner, without the network', async () => {
  const { journal, sent } = rig();
  const never = () => new Promise(() => {});
  const answer = await journal.journalFetch(`${BASE}/rest/v1/tasks?select=*`, {
    method: 'POST',
    headers: { authorization: `Bearer ${tokenFor(ANNA)}`, apikey: 'key', accept: 'application/vnd.pgrst.object+json' },
    body: JSON.stringify({ id: null, title: 'a', user_id: 'forged' }),
  }, never);
  const row = await answer.json();
  assert.equal(answer.status, 200);
  assert.match(row.id, /^[0-9a-f-]{36}$/);
  assert.equal(row.user_id, ANNA);
  assert.equal(sent.length, 0);
  const many = await journal.journalFetch(`${BASE}/rest/v1/tasks`, {
    method: 'POST', headers: { authorization: `Bearer ${tokenFor(ANNA)}`, accept: 'application/vnd.pgrst.object+json' },
    body: JSON.stringify([{ id: 'x1', title: 'a' }, { id: 'x2', title: 'b' }]),
  }, never);
  assert.equal(many.status, 406, 'exactly one row was asked for, two were made');
  assert.deepEqual(await many.json(), { code: 'PGRST116', details: 'The result contains 2 rows', message: 'Expected one row' });
});
