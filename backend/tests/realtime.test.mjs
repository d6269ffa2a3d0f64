// Change feeds through the real realtime client: who receives which change, order under
// a burst, re-joining after the server drops the socket, and the wire protocol itself.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';
import { createClient, signIn, sql, startBackend } from './support/backend.mjs';

let backend, a, b, c, dbA, dbB, dbC;

before(async () => {
  backend = await startBackend();
  [a, b, c] = await Promise.all(['rt-ann@example.com', 'rt-ben@example.com', 'rt-cat@example.com'].map((e) => signIn(backend, e)));
  [dbA, dbB, dbC] = [a, b, c].map((s) => createClient(backend, s));
  // The session must be restored before a channel joins, as at the app's start-up.
  await Promise.all([dbA, dbB, dbC].map((db) => db.auth.getSession()));
});
after(async () => {
  await Promise.all([dbA, dbB, dbC].map((db) => db?.removeAllChannels()));
  await backend?.stop();
});

const TABLES = ['tasks', 'projects', 'clients', 'deals', 'documents', 'custom_items', 'organizations'];

// The app's two channels; resolves once subscribed, collecting every change.
async function subscribeDbChanges(db, session) {
  const events = [];
  await db.removeChannel(db.channel(`db-changes-${session.user.id}`));
  const channel = db.channel(`db-changes-${session.user.id}`);
  for (const table of TABLES) {
    channel.on('postgres_changes', { event: '*', schema: 'public', table, filter: `user_id=eq.${session.user.id}` }, (p) => events.push(p));
  }
  return subscribed(channel, events);
}
function subscribeTeam(db, session) {
  const events = [];
  const channel = db.channel(`team-${session.user.id}`)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'team_messages' }, (p) => events.push(p))
    .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'team_messages' }, (p) => events.push(p))
    .on('postgres_changes', { event: '*', schema: 'public', table: 'team_members' }, (p) => events.push(p));
  return subscribed(channel, events);
}
function subscribed(channel, events) {
  return new Promise((resolve, reject) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') resolve({ channel, events });
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err ?? new Error(status));
    });
  });
}
async function until(predicate, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (predicate()) return true;
    await new Promise((r) => setTimeout(r, 20));
  }
  return predicate();
}
const task = (s, fields = {}) => ({ id: crypto.randomUUID(), user_id: s.user.id, title: 'rt task', due_date: '2026-05-01', ...fields });

describe('postgres changes', () => {
  test('a task inserted by A arrives on A\'s channel and never on B\'s, even unfiltered', async () => {
    const feedA = await subscribeDbChanges(dbA, a);
    const feedB = await subscribeDbChanges(dbB, b);
    const wide = await subscribed(dbB.channel('b-wide').on('postgres_changes', { event: '*', schema: '*' }, (p) => wide.events.push(p)), []);
    const t = task(a);
    assert.equal((await dbA.from('tasks').insert(t)).error, null);
    assert.ok(await until(() => feedA.events.length === 1));
    const [e] = feedA.events;
    assert.deepEqual([e.eventType, e.table, e.schema, e.new.id, e.new.title], ['INSERT', 'tasks', 'public', t.id, 'rt task']);
    assert.equal(e.new.is_private, false);
    await dbB.from('projects').insert({ user_id: b.user.id, name: 'B project' });
    assert.ok(await until(() => feedB.events.length === 1));
    assert.equal(feedB.events[0].table, 'projects');
    assert.equal(wide.events.filter((x) => x.new?.user_id === a.user.id).length, 0);
    assert.equal(feedA.events.length, 1);
    await Promise.all([feedA, feedB, wide].map((f) => dbA.removeChannel(f.channel).catch(() => {})));
    await dbB.removeAllChannels();
  });

  test('the team channel: B\'s message reaches A, not an unrelated user; read_at updates arrive', async () => {
    const member = await dbA.from('team_members').insert({ owner_id: a.user.id, email: 'rt-ben@example.com', name: 'ben' }).select('id').single();
    assert.equal(member.error, null);
    const teamA = await subscribeTeam(dbA, a);
    const teamC = await subscribeTeam(dbC, c);
    const sent = await dbB.from('team_messages').insert({ team_member_id: member.data.id, sender_id: b.user.id, body: 'hi ann' }).select('id').single();
    assert.ok(await until(() => teamA.events.some((e) => e.table === 'team_messages' && e.eventType === 'INSERT')));
    const msg = teamA.events.find((e) => e.table === 'team_messages');
    assert.equal(msg.new.body, 'hi ann');
    await dbA.from('team_messages').update({ read_at: new Date().toISOString() }).eq('id', sent.data.id);
    assert.ok(await until(() => teamA.events.some((e) => e.table === 'team_messages' && e.eventType === 'UPDATE' && e.new.read_at)));
    assert.ok(teamA.events.some((e) => e.table === 'team_members'));  // last_message_at moved
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(teamC.events, []);
    await dbA.removeAllChannels();
    await dbC.removeAllChannels();
  });

  test('a row too large for one notification arrives whole; a delete reaches only its owner', async () => {
    const feedA = await subscribeDbChanges(dbA, a);
    const feedB = await subscribeDbChanges(dbB, b);
    const t = task(a, { title: 'large' });
    await dbA.from('tasks').insert(t);
    const notes = 'n'.repeat(20000);
    await dbA.from('tasks').update({ description: notes }).eq('id', t.id);
    const project = await dbA.from('projects').insert({ user_id: a.user.id, name: 'to delete' }).select('id').single();
    await dbA.from('projects').delete().eq('id', project.data.id);
    assert.ok(await until(() => feedA.events.length >= 4));
    const update = feedA.events.find((e) => e.eventType === 'UPDATE');
    assert.equal(update.new.description, notes);
    const del = feedA.events.find((e) => e.eventType === 'DELETE');
    assert.deepEqual([del.table, del.old], ['projects', { id: project.data.id }]);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(feedB.events, []);
    await dbA.removeAllChannels();
    await dbB.removeAllChannels();
  });

  test('a row deleted before its insert is dispatched still reaches its owner, and only them', async () => {
    const feedA = await subscribeDbChanges(dbA, a);
    const feedB = await subscribeDbChanges(dbB, b);
    // One transaction: both changes are announced at commit, when the row is already gone.
    const id = crypto.randomUUID();
    await sql(backend, `BEGIN; INSERT INTO public.projects (id, user_id, name) VALUES ('${id}', '${a.user.id}', 'brief');
      DELETE FROM public.projects WHERE id = '${id}'; COMMIT;`);
    assert.ok(await until(() => feedA.events.length >= 2));
    assert.deepEqual(feedA.events.map((e) => [e.eventType, e.new?.id ?? e.old?.id]), [['INSERT', id], ['DELETE', id]]);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(feedB.events, []);
    await dbA.removeAllChannels();
    await dbB.removeAllChannels();
  });

  test('200 changes in one burst arrive complete and in commit order', async () => {
    const feed = await subscribeDbChanges(dbA, a);
    // One transaction of 200 rows: the changes must arrive in the order they were made.
    const rows = Array.from({ length: 200 }, (_, i) => task(a, { title: `burst ${i}`, sort_order: i }));
    assert.equal((await dbA.from('tasks').insert(rows)).error, null);
    // Then 200 separate commits, one after another, each an update of one of those rows.
    for (const r of rows) await dbA.from('tasks').update({ status: 'done' }).eq('id', r.id);
    assert.ok(await until(() => feed.events.length >= 400, 20000));
    assert.equal(feed.events.length, 400);
    assert.deepEqual(feed.events.slice(0, 200).map((e) => [e.eventType, e.new.title]), rows.map((r) => ['INSERT', r.title]));
    assert.deepEqual(feed.events.slice(200).map((e) => [e.eventType, e.new.id]), rows.map((r) => ['UPDATE', r.id]));
    await dbA.removeAllChannels();
  });

  test('changes made concurrently all arrive', async () => {
    const feed = await subscribeDbChanges(dbA, a);
    const rows = Array.from({ length: 100 }, (_, i) => task(a, { title: `parallel ${i}` }));
    const results = await Promise.all(rows.map((r) => dbA.from('tasks').insert(r)));
    assert.ok(results.every((r) => r.error === null));
    assert.ok(await until(() => feed.events.length >= 100, 15000));
    assert.deepEqual(new Set(feed.events.map((e) => e.new.id)), new Set(rows.map((r) => r.id)));
    await dbA.removeAllChannels();
  });

  test('the subscription survives the server closing the socket', async () => {
    const feed = await subscribeDbChanges(dbA, a);
    await backend.restartGateway();
    // The client reconnects by itself with back-off and joins the channel again.
    let delivered = false;
    for (let i = 0; i < 40 && !delivered; i++) {
      await dbA.from('projects').insert({ user_id: a.user.id, name: `after restart ${i}` });
      delivered = await until(() => feed.events.some((e) => e.new?.name?.startsWith('after restart')), 500);
    }
    assert.ok(delivered);
    await dbA.removeAllChannels();
  });
});

describe('wire protocol', () => {
  function open(query) {
    const ws = new WebSocket(`${backend.url.replace('http', 'ws')}/realtime/v1/websocket?${query}`);
    const frames = [];
    ws.on('message', (m) => frames.push(JSON.parse(m.toString())));
    return new Promise((resolve, reject) => {
      ws.on('open', () => resolve({ ws, frames }));
      ws.on('error', reject);
      ws.on('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    });
  }

  test('protocol 1.0.0 object frames: heartbeat, join with bindings, bad token refused', async () => {
    const { ws, frames } = await open(`apikey=${backend.publishableKey}&vsn=1.0.0`);
    ws.send(JSON.stringify({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: '1' }));
    ws.send(JSON.stringify({
      topic: 'realtime:x', event: 'phx_join', ref: '2', join_ref: '2',
      payload: { config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'tasks' }] }, access_token: a.access_token },
    }));
    ws.send(JSON.stringify({ topic: 'realtime:y', event: 'phx_join', ref: '3', join_ref: '3', payload: { config: {}, access_token: 'forged.token.here' } }));
    assert.ok(await until(() => frames.length >= 4));
    const reply = (ref) => frames.find((f) => f.event === 'phx_reply' && f.ref === ref);
    assert.equal(reply('1').payload.status, 'ok');
    assert.equal(reply('2').payload.status, 'ok');
    const [binding] = reply('2').payload.response.postgres_changes;
    assert.equal(typeof binding.id, 'number');
    assert.equal(binding.table, 'tasks');
    assert.equal(reply('3').payload.status, 'error');

    await dbA.from('tasks').insert(task(a, { title: 'v1 frame' }));
    assert.ok(await until(() => frames.some((f) => f.event === 'postgres_changes')));
    const change = frames.find((f) => f.event === 'postgres_changes');
    assert.deepEqual(change.payload.ids, [binding.id]);
    assert.equal(change.payload.data.record.title, 'v1 frame');
    ws.close();
  });

  test('a socket without the publishable key is refused', async () => {
    await assert.rejects(open('vsn=2.0.0'), /HTTP 401/);
    await assert.rejects(open('apikey=wrong&vsn=2.0.0'), /HTTP 401/);
  });
});
