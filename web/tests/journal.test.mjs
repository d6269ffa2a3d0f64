import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import { createJournal } from '../data/journal.js';
import { REPLAY_KICK_MS, TEXT } from '../data/constants.js';
import { fakeBackend, memoryLocks, memoryStorage, sequentialId, tokenFor } from './support/journal-fixtures.mjs';

const BASE = 'https://project.example';
const ANNA = '11111111-1111-4111-8111-111111111111';
const BORIS = '22222222-2222-4222-8222-222222222222';
const MINUTE = 60_000;

/** A page: the real client library over the journal over the fake backend, with a clock. */
function page({ storage = memoryStorage(), server, clock, locks = memoryLocks() } = {}) {
  const time = clock ?? { now: Date.parse('2026-05-10T08:00:00Z') };
  const backend = server ?? fakeBackend({ clock: () => time.now });
  const timers = [];
  let synced = 0;
  const journal = createJournal({
    storage, locks, newId: sequentialId, now: () => time.now,
    onSynced: () => { synced += 1; },
    setTimer: (run, ms) => { timers.push({ run, ms }); return timers.length; },
  });
  const clients = new Map();
  const as = (userId) => {
    if (!clients.has(userId)) {
      clients.set(userId, createClient(BASE, 'publishable', {
        accessToken: async () => tokenFor(userId),
        realtime: { transport: ws },
        global: { fetch: (address, options) => journal.journalFetch(address, options, backend.network) },
      }));
    }
    return clients.get(userId).from('tasks');
  };
  return { storage, server: backend, time, journal, timers, as, synced: () => synced };
}

const sentRequests = (server, method) => server.requests.filter((request) => request.method === method);

test('an insert made offline is visible at once with its id and reaches the backend under that id', async () => {
  const p = page();
  p.server.offline = true;
  const { data: inserted, error } = await p.as(ANNA).insert({ title: 'Buy milk', due_date: '2026-05-10', user_id: 'someone else' }).select().single();
  assert.equal(error, null);
  assert.match(inserted.id, /^[0-9a-f-]{36}$/);
  assert.equal(inserted.user_id, ANNA);

  const { data: day } = await p.as(ANNA).select('id,title').eq('due_date', '2026-05-10');
  assert.deepEqual(day.map((row) => row.id), [inserted.id]);
  assert.equal(sentRequests(p.server, 'GET').length, 0, 'a read while writes wait is answered locally');
  assert.equal(p.journal.getSyncState().pending, 1);

  await p.journal.replayQueue();
  assert.equal(p.journal.getSyncState().online, false);
  assert.deepEqual(p.timers.map((timer) => timer.ms), [15_000]);

  p.server.offline = false;
  p.timers[0].run();
  await p.journal.replayQueue();
  assert.equal(p.server.rows.get(inserted.id).title, 'Buy milk');
  assert.equal(p.server.rows.get(inserted.id).user_id, ANNA);
  assert.deepEqual(p.journal.getSyncState(), { pending: 0, online: true, error: null });
  assert.equal(p.synced(), 1);
});

test('an insert whose answer was lost is sent again, ignored as duplicate, verified and dropped', async () => {
  const p = page();
  p.server.loseAnswers = 1;
  // The connection drops with the lost answer and stays down until the retry.
  p.server.onLostAnswer = () => { p.server.offline = true; };
  const { data: inserted } = await p.as(ANNA).insert({ title: 'Call Anna', due_date: '2026-05-10' }).select().single();
  await p.journal.replayQueue();
  assert.equal(p.journal.getSyncState().pending, 1, 'the entry stays until the backend is known to hold it');
  assert.equal(p.server.rows.size, 1);

  p.server.offline = false;
  p.server.requests.length = 0;
  p.timers[0].run();
  await p.journal.replayQueue();
  const trail = p.server.requests.map(({ method, address }) => `${method} ${new URL(address).search}`);
  assert.deepEqual(trail, [
    'POST ?select=*&on_conflict=id',
    `GET ?select=*&id=in.%28${inserted.id}%29`,
  ]);
  assert.equal(sentRequests(p.server, 'POST')[0].headers.get('prefer'), 'return=representation,resolution=ignore-duplicates');
  assert.equal(p.journal.getSyncState().pending, 0);
  assert.equal(JSON.parse(p.journal.exportJournal()).conflicts, undefined);
});

test('two queued edits of one task are sent in order, the second judged against its own snapshot', async () => {
  const p = page();
  p.server.put({ id: 't1', user_id: ANNA, title: 'draft', status: 'open', due_date: '2026-05-10' });
  await p.as(ANNA).select('*').eq('due_date', '2026-05-10');
  p.server.offline = true;
  p.time.now += MINUTE;
  await p.as(ANNA).update({ title: 'second draft' }).eq('id', 't1');
  p.time.now += MINUTE;
  await p.as(ANNA).update({ title: 'final' }).eq('id', 't1');
  const queue = JSON.parse(p.journal.exportJournal()).queue;
  assert.deepEqual(queue.map((entry) => entry.before[0].title), ['draft', 'second draft']);

  p.server.offline = false;
  p.server.requests.length = 0;
  await p.journal.replayQueue();
  const patches = sentRequests(p.server, 'PATCH').map((request) => JSON.parse(request.body).title);
  assert.deepEqual(patches, ['second draft', 'final']);
  assert.equal(p.server.rows.get('t1').title, 'final');
  assert.equal(JSON.parse(p.journal.exportJournal()).conflicts, undefined);
  assert.equal(p.synced(), 1);
});

test('an edit collides with a change elsewhere only when that change is newer', async () => {
  const cases = [
    { name: 'newer change elsewhere', elsewhereAfterEdit: true, conflict: true, serverTitle: 'theirs' },
    { name: 'older change elsewhere', elsewhereAfterEdit: false, conflict: false, serverTitle: 'mine' },
  ];
  for (const { name, elsewhereAfterEdit, conflict, serverTitle } of cases) {
    const p = page();
    p.server.put({ id: 't1', user_id: ANNA, title: 'original', status: 'open', due_date: '2026-05-10' });
    await p.as(ANNA).select('*').eq('due_date', '2026-05-10');
    p.server.offline = true;
    const changeElsewhere = () => p.server.put({ ...p.server.rows.get('t1'), title: 'theirs', updated_at: new Date(p.time.now).toISOString() });
    p.time.now += MINUTE;
    if (!elsewhereAfterEdit) changeElsewhere();
    p.time.now += MINUTE;
    await p.as(ANNA).update({ title: 'mine' }).eq('id', 't1');
    p.time.now += MINUTE;
    if (elsewhereAfterEdit) changeElsewhere();
    p.server.offline = false;
    await p.journal.replayQueue();
    const journal = JSON.parse(p.journal.exportJournal());
    assert.equal(p.server.rows.get('t1').title, serverTitle, name);
    assert.equal(journal.queue.length, 0, name);
    assert.equal((journal.conflicts ?? []).length, conflict ? 1 : 0, name);
    assert.equal(p.journal.getSyncState().error, null, name);
  }
});

test('an edit of a row that vanished is set aside; an edit that selects nothing anywhere is done', async () => {
  const p = page();
  p.server.put({ id: 't1', user_id: ANNA, title: 'original', status: 'open', due_date: '2026-05-10' });
  await p.as(ANNA).select('*').eq('due_date', '2026-05-10');
  p.server.offline = true;
  await p.as(ANNA).update({ status: 'done' }).eq('id', 't1');
  await p.as(ANNA).update({ status: 'done' }).eq('id', 'never-seen');
  p.server.rows.delete('t1');
  p.server.offline = false;
  await p.journal.replayQueue();
  const journal = JSON.parse(p.journal.exportJournal());
  assert.deepEqual(journal.conflicts.map((entry) => new URL(entry.url).search), ['?id=eq.t1']);
  assert.equal(journal.queue.length, 0);
  const { data } = await p.as(ANNA).select('*').eq('id', 't1');
  assert.deepEqual(data, [], 'a set-aside edit is no longer shown');
});

test('writes of another account stay in their own journal and are sent when it signs in again', async () => {
  const storage = memoryStorage();
  const server = fakeBackend();
  const p = page({ storage, server });
  p.journal.bindJournalUser(ANNA);
  server.offline = true;
  await p.as(ANNA).insert({ title: 'Anna offline', due_date: '2026-05-10' });
  assert.equal(p.journal.getSyncState().pending, 1);

  p.journal.bindJournalUser(BORIS);
  assert.equal(p.journal.getSyncState().pending, 0);
  const refused = await p.as(ANNA).select('*');
  assert.equal(refused.error.message, `Error: ${TEXT.accountChanged}`);
  server.offline = false;
  await p.as(BORIS).insert({ title: 'Boris', due_date: '2026-05-10' });
  await p.journal.replayQueue();
  assert.deepEqual([...server.rows.values()].map((row) => row.title), ['Boris']);

  const nextStart = page({ storage, server });
  nextStart.journal.bindJournalUser(ANNA);
  assert.equal(nextStart.journal.getSyncState().pending, 1);
  await nextStart.as(ANNA).select('*').eq('due_date', '2026-05-10');
  await nextStart.journal.replayQueue();
  assert.deepEqual([...server.rows.values()].map((row) => row.title).sort(), ['Anna offline', 'Boris']);
});

test('a refused replay stops with its status and keeps the queue; 5xx reads fall back to the cache', async () => {
  const p = page();
  p.server.put({ id: 't1', user_id: ANNA, title: 'cached', status: 'open', due_date: '2026-05-10' });
  await p.as(ANNA).select('*').eq('due_date', '2026-05-10');
  p.server.failWith = 500;
  await p.as(ANNA).insert({ title: 'first', due_date: '2026-05-10' });
  await p.as(ANNA).insert({ title: 'second', due_date: '2026-05-10' });
  await p.journal.replayQueue();
  assert.equal(p.journal.getSyncState().error, TEXT.syncStopped(500));
  assert.equal(p.journal.getSyncState().pending, 2);
  assert.equal(sentRequests(p.server, 'POST').filter((r) => r.body.includes('second')).length, 0, 'nothing behind the stopped entry is sent');

  p.server.failWith = null;
  await p.journal.replayQueue();
  assert.deepEqual(p.journal.getSyncState(), { pending: 0, online: true, error: null });

  p.server.failWith = 503;
  const { data, error } = await p.as(ANNA).select('*').eq('due_date', '2026-05-10');
  assert.equal(error, null);
  assert.deepEqual(data.map((row) => row.title).sort(), ['cached', 'first', 'second']);
  assert.equal(p.journal.getSyncState().online, false);
});

test('offline reads: never-made reads fail unless the table is cached; narrow selects keep known columns', async () => {
  const p = page();
  p.server.put({ id: 't1', user_id: ANNA, title: 'one', status: 'open', due_date: '2026-05-10', description: 'notes' });
  await p.as(ANNA).select('id,title,description').eq('due_date', '2026-05-10');
  await p.as(ANNA).select('id,status').eq('due_date', '2026-05-10');
  const reads = JSON.parse(p.journal.exportJournal()).reads;
  const narrow = Object.entries(reads).find(([address]) => address.includes('status'))[1];
  assert.deepEqual(Object.keys(narrow[0]).sort(), ['description', 'id', 'status', 'title', 'updated_at', 'user_id']);

  const client = createClient(BASE, 'publishable', {
    accessToken: async () => tokenFor(ANNA), realtime: { transport: ws },
    global: { fetch: (a, o) => p.journal.journalFetch(a, o, p.server.network) },
  });
  await client.from('projects').select('id,name');

  p.server.offline = true;
  const { data: tasks } = await p.as(ANNA).select('*').eq('status', 'open');
  assert.deepEqual(tasks.map((row) => row.title), ['one'], 'tasks are computed from the other cached reads');
  const otherProjects = await client.from('projects').select('*');
  assert.deepEqual(otherProjects, { ...otherProjects, error: null, data: [] }, 'another table gives an empty list');
  const clients = await client.from('clients').select('*');
  assert.match(clients.error.message, /fetch failed/, 'a table never read fails');
});

test('the key column of the settings row never reaches the read cache', async () => {
  const p = page();
  const server = p.server;
  const network = server.network;
  server.network = async (address, options) => (address.includes('user_settings')
    ? new Response(JSON.stringify([{ user_id: ANNA, anthropic_api_key: 'sk-secret', theme_mode: 'dark' }]), { status: 200 })
    : network(address, options));
  const client = createClient(BASE, 'publishable', {
    accessToken: async () => tokenFor(ANNA), realtime: { transport: ws },
    global: { fetch: (a, o) => p.journal.journalFetch(a, o, server.network) },
  });
  const { data } = await client.from('user_settings').select('*').eq('user_id', ANNA).maybeSingle();
  assert.equal(data.anthropic_api_key, 'sk-secret', 'the caller still gets the key');
  assert.ok(![...p.storage.items.values()].some((text) => text.includes('sk-secret')));
});

test('the status strip: the waiting count, then Saved and one synced event after a run', async () => {
  const p = page();
  const seen = [];
  p.journal.onSyncState((state) => seen.push({ ...state }));
  p.server.offline = true;
  await p.as(ANNA).insert({ title: 'a', due_date: '2026-05-10' });
  await p.as(ANNA).insert({ title: 'b', due_date: '2026-05-10' });
  await p.journal.replayQueue();
  assert.equal(p.journal.getSyncState().pending, 2);
  p.server.offline = false;
  await p.journal.replayQueue();
  assert.deepEqual(p.journal.getSyncState(), { pending: 0, online: true, error: null });
  assert.equal(p.synced(), 1);
  assert.deepEqual(seen[0], { pending: 0, online: true, error: null }, 'a listener hears the state at once');
});

test('the clock skew from the server\'s date stamps queued edits', async () => {
  const p = page();
  p.server.clock = () => p.time.now + 5 * MINUTE;
  p.server.put({ id: 't1', user_id: ANNA, title: 'x', status: 'open', due_date: '2026-05-10' });
  await p.as(ANNA).select('*').eq('due_date', '2026-05-10');
  p.server.offline = true;
  await p.as(ANNA).update({ title: 'y' }).eq('id', 't1');
  const [entry] = JSON.parse(p.journal.exportJournal()).queue;
  assert.equal(entry.at, new Date(p.time.now + 5 * MINUTE).toISOString());
  assert.equal(p.storage.getItem('norvane-clock-skew'), String(5 * MINUTE));
});

test('two windows over one storage see each other\'s queued writes and cached reads', async () => {
  const storage = memoryStorage();
  const server = fakeBackend();
  const locks = memoryLocks();
  const main = page({ storage, server, locks });
  const taskWindow = page({ storage, server, locks });
  server.put({ id: 't1', user_id: ANNA, title: 'known to the main window', status: 'open', due_date: '2026-05-10' });
  await main.as(ANNA).select('*').eq('due_date', '2026-05-10');
  server.offline = true;
  await taskWindow.as(ANNA).insert({ id: 't2', title: 'from the task window', due_date: '2026-05-10' });
  await main.as(ANNA).insert({ id: 't3', title: 'from the main window', due_date: '2026-05-10' });
  await taskWindow.as(ANNA).update({ title: 'edited in the task window' }).eq('id', 't1');

  main.journal.refreshPending();
  assert.equal(main.journal.getSyncState().pending, 3);
  const { data } = await main.as(ANNA).select('id,title').eq('due_date', '2026-05-10');
  assert.deepEqual(data.map((row) => row.title).sort(), ['edited in the task window', 'from the main window', 'from the task window']);
  const [, , edit] = JSON.parse(taskWindow.journal.exportJournal()).queue;
  assert.deepEqual(edit.before, [{ id: 't1', title: 'known to the main window' }], 'the task window judged against the main window\'s read');

  server.offline = false;
  await Promise.all([main.journal.replayQueue(), taskWindow.journal.replayQueue()]);
  await main.journal.replayQueue();
  assert.deepEqual([...server.rows.values()].map((row) => row.title).sort(), ['edited in the task window', 'from the main window', 'from the task window']);
  assert.equal(JSON.parse(main.journal.exportJournal()).queue.length, 0);
});

test('local answers follow every queued edit, and drop edits once they are set aside', async () => {
  const p = page();
  for (const [id, title] of [['t1', 'one'], ['t2', 'two']]) p.server.put({ id, user_id: ANNA, title, status: 'open', due_date: '2026-05-10' });
  await p.as(ANNA).select('*').eq('due_date', '2026-05-10');
  p.server.offline = true;
  const day = async () => (await p.as(ANNA).select('id,title').eq('due_date', '2026-05-10').order('title')).data.map((row) => row.title);
  assert.deepEqual(await day(), ['one', 'two']);
  await p.as(ANNA).update({ title: 'one, edited' }).eq('id', 't1');
  assert.deepEqual(await day(), ['one, edited', 'two']);
  await p.as(ANNA).update({ title: 'one, edited again' }).eq('id', 't1');
  await p.as(ANNA).insert({ id: 't3', title: 'three', due_date: '2026-05-10' });
  assert.deepEqual(await day(), ['one, edited again', 'three', 'two']);
  const { data: single } = await p.as(ANNA).select('title').eq('id', 't1').single();
  assert.equal(single.title, 'one, edited again');
  const stored = p.storage.getItem(`norvane-journal-v1:${ANNA}`);
  assert.equal(stored, JSON.stringify(JSON.parse(stored)), 'the queue is stored as plain JSON');
  assert.equal(JSON.parse(stored).queue.length, 3);

  // The row vanished on the server, so both edits are set aside; the insert arrives but its
  // answer is lost, so it still waits.
  p.server.rows.delete('t1');
  p.server.offline = false;
  p.server.loseAnswers = 1;
  p.server.onLostAnswer = () => { p.server.offline = true; };
  await p.journal.replayQueue();
  const journal = JSON.parse(p.journal.exportJournal());
  assert.deepEqual([journal.queue.length, journal.conflicts.length], [1, 2]);
  assert.deepEqual(await day(), ['one', 'three', 'two']);
});

test('task requests start one replay once they pause: an offline burst makes one attempt', async () => {
  const p = page();
  const pause = () => new Promise((resolve) => { setTimeout(resolve, REPLAY_KICK_MS * 4); });
  p.server.offline = true;
  for (let index = 0; index < 5; index += 1) await p.as(ANNA).insert({ title: `burst ${index}`, due_date: '2026-05-10' });
  assert.equal(p.server.requests.length, 0, 'nothing is sent while the writes come');
  await pause();
  assert.equal(sentRequests(p.server, 'POST').length, 1, 'the burst made one attempt');

  p.server.offline = false;
  await p.as(ANNA).insert({ title: 'back online', due_date: '2026-05-10' });
  for (let wait = 0; wait < 20 && p.server.rows.size < 6; wait += 1) await pause();
  assert.equal(p.server.rows.size, 6, 'the next write sent the whole queue without being asked');
  assert.deepEqual(p.journal.getSyncState(), { pending: 0, online: true, error: null });
});
