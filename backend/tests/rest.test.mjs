// The REST API through the real client library: every kind of request the app sends,
// the backend's own duties, and bad input answered with a clear 4xx and no effect.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { createClient, signIn, startBackend } from './support/backend.mjs';

const TASK_COLUMNS =
  'id,title,status,source,due_date,sort_order,parent_task_id,reminder_at,assignee_email,attachment_url,link_type,link_id,repeat_frequency,duration_minutes,description,is_private,repeat_until,recurrence_master_id,is_deleted_occurrence,inbox,reminder_offset_minutes,notification_snoozed_until,deleted_at,recurrence_anchor_date,recurrence_date,rolled_over_from,link_url,kanban_stage_id,task_type,amount,currency,card_last4,bank';

let backend, session, db, uid;

before(async () => {
  backend = await startBackend();
  session = await signIn(backend, 'rest-user@example.com');
  uid = session.user.id;
  db = createClient(backend, session);
});
after(async () => backend?.stop());

const task = (fields = {}) => ({ id: crypto.randomUUID(), user_id: uid, title: 'Task', due_date: '2026-03-10', ...fields });

// Raw request with the app's headers, for what the client library cannot be made to send.
function raw(path, { method = 'GET', headers = {}, body, key = backend.publishableKey } = {}) {
  const h = { authorization: `Bearer ${session.access_token}`, ...headers };
  if (key !== null) h.apikey = key;
  return fetch(`${backend.url}${path}`, { method, headers: h, body });
}

describe('reads', () => {
  before(async () => {
    const rows = [
      task({ title: 'Alpha call', due_date: '2026-03-01', sort_order: 2 }),
      task({ title: 'beta report', due_date: '2026-03-05', sort_order: 1, inbox: true }),
      task({ title: 'Gamma', due_date: '2026-03-09', deleted_at: '2026-03-09T10:00:00.000Z' }),
      task({ title: 'Series', due_date: '2026-03-02', repeat_frequency: 'weekly', link_type: 'project', link_id: crypto.randomUUID() }),
      task({ title: 'Sub', due_date: '2026-03-03', task_type: 'subscription', amount: 9.5, card_last4: '4242' }),
    ];
    // One by one: a bulk insert sends the union of the keys and a row missing one of them
    // would write null there.
    for (const row of rows) assert.equal((await db.from('tasks').insert(row)).error, null);
  });

  test('the task window read returns its columns in order of sort_order then created_at', async () => {
    const { data, error } = await db.from('tasks').select(TASK_COLUMNS).eq('user_id', uid)
      .gte('due_date', '2026-03-01').lte('due_date', '2026-03-05').is('deleted_at', null)
      .order('sort_order', { ascending: true }).order('created_at', { ascending: true });
    assert.equal(error, null);
    assert.deepEqual(data.map((t) => t.title), ['Series', 'Sub', 'beta report', 'Alpha call']);
    assert.deepEqual(Object.keys(data[0]), TASK_COLUMNS.split(','));
    assert.equal(data.find((t) => t.title === 'Sub').amount, 9.5);
  });

  test('filters the loaders use select the right rows', async () => {
    const cases = [
      [(q) => q.eq('inbox', true), ['beta report']],
      [(q) => q.not('deleted_at', 'is', null), ['Gamma']],
      [(q) => q.is('recurrence_master_id', null).not('repeat_frequency', 'is', null), ['Series']],
      [(q) => q.not('link_type', 'is', null), ['Series']],
      [(q) => q.eq('task_type', 'subscription'), ['Sub']],
      [(q) => q.ilike('title', '%A%').order('due_date', { ascending: false }).limit(20), ['Gamma', 'beta report', 'Alpha call']],
      [(q) => q.in('title', ['Gamma', 'Sub', 'x,(y)']).order('title'), ['Gamma', 'Sub']],
      [(q) => q.or('inbox.eq.true,title.eq.Gamma').order('title'), ['Gamma', 'beta report']],
      [(q) => q.neq('title', 'Gamma').lt('due_date', '2026-03-03').order('due_date'), ['Alpha call', 'Series']],
    ];
    for (const [apply, expected] of cases) {
      const { data, error } = await apply(db.from('tasks').select('title').eq('user_id', uid));
      assert.equal(error, null);
      assert.deepEqual(data.map((t) => t.title), expected);
    }
  });

  test('order with nulls last and a second key', async () => {
    const a = await db.from('team_members').insert({ email: 'a@example.com', name: 'a', sort_order: 2 }).select().single();
    const b = await db.from('team_members').insert({ email: 'b@example.com', name: 'b', sort_order: 1 }).select().single();
    await db.from('team_messages').insert({ team_member_id: a.data.id, sender_id: uid, body: 'hi' });
    const { data, error } = await db.from('team_members').select('id,name,last_message_at')
      .or(`owner_id.eq.${uid},invited_user_id.eq.${uid}`)
      .order('last_message_at', { ascending: false, nullsFirst: false }).order('sort_order', { ascending: true });
    assert.equal(error, null);
    assert.deepEqual(data.map((m) => m.name), ['a', 'b']);
    assert.ok(data[0].last_message_at);
    await db.from('team_members').delete().in('id', [a.data.id, b.data.id]);
  });

  test('exactly one row: the object, or 406 PGRST116; at most one: null or the object', async () => {
    const one = await db.from('tasks').select('title').eq('title', 'Gamma').single();
    assert.deepEqual(one.data, { title: 'Gamma' });
    const none = await db.from('tasks').select('title').eq('title', 'missing').single();
    assert.equal(none.status, 406);
    assert.deepEqual(none.error, { code: 'PGRST116', details: 'The result contains 0 rows', hint: null, message: 'Expected one row' });
    const many = await db.from('tasks').select('title').eq('user_id', uid).single();
    assert.equal(many.status, 406);
    assert.equal(many.error.details, 'The result contains 5 rows');
    const maybe = await db.from('user_settings').select('timezone').eq('user_id', uid).maybeSingle();
    assert.deepEqual([maybe.error, maybe.data], [null, null]);
  });
});

describe('writes and backend duties', () => {
  test('insert returns the row with backend defaults; a repeated insert ignoring duplicates is harmless', async () => {
    const row = task({ title: 'Once' });
    const first = await db.from('tasks').insert(row).select('id,title,status,source,duration_minutes,created_at,updated_at').single();
    assert.equal(first.error, null);
    assert.equal(first.status, 201);
    assert.deepEqual([first.data.status, first.data.source, first.data.duration_minutes], ['open', 'manual', 30]);
    assert.ok(first.data.created_at && first.data.updated_at);

    const again = await db.from('tasks').upsert({ ...row, title: 'Changed' }, { onConflict: 'id', ignoreDuplicates: true }).select();
    assert.equal(again.error, null);
    assert.deepEqual(again.data, []);
    const dup = await db.from('tasks').insert(row);
    assert.equal(dup.status, 409);
    assert.equal(dup.error.code, '23505');
    const { data } = await db.from('tasks').select('title').eq('id', row.id);
    assert.deepEqual(data, [{ title: 'Once' }]);
  });

  test('update by id changes updated_at; update of many by in.(…); detach a series', async () => {
    const master = task({ title: 'Master', repeat_frequency: 'weekly' });
    const occ = [task({ title: 'o1', recurrence_master_id: master.id, recurrence_date: '2026-03-01' }),
      task({ title: 'o2', recurrence_master_id: master.id, recurrence_date: '2026-03-08' })];
    await db.from('tasks').insert([master, ...occ]);
    const before = await db.from('tasks').select('updated_at').eq('id', master.id).single();
    const upd = await db.from('tasks').update({ description: 'notes' }).eq('id', master.id).select('description,updated_at').single();
    assert.equal(upd.error, null);
    assert.equal(upd.data.description, 'notes');
    assert.ok(Date.parse(upd.data.updated_at) > Date.parse(before.data.updated_at));

    const done = await db.from('tasks').update({ status: 'done' }).in('id', occ.map((o) => o.id));
    assert.equal(done.error, null);
    assert.equal(done.status, 204);
    const detach = await db.from('tasks').update({ recurrence_master_id: null })
      .eq('recurrence_master_id', master.id).lt('recurrence_date', '2026-03-05').select('title');
    assert.deepEqual(detach.data, [{ title: 'o1' }]);
    const left = await db.from('tasks').select('title,status').eq('recurrence_master_id', master.id);
    assert.deepEqual(left.data, [{ title: 'o2', status: 'done' }]);
  });

  test('settings upsert merges on user_id; records insert, move between stages and delete', async () => {
    for (const tz of ['Europe/Berlin', 'Asia/Tokyo']) {
      const r = await db.from('user_settings').upsert({ user_id: uid, timezone: tz, timezone_desktop: tz }, { onConflict: 'user_id' });
      assert.equal(r.error, null);
    }
    const s = await db.from('user_settings').select('timezone').eq('user_id', uid).maybeSingle();
    assert.equal(s.data.timezone, 'Asia/Tokyo');

    const stageA = crypto.randomUUID();
    const stageB = crypto.randomUUID();
    await db.from('kanban_stages').insert([{ id: stageA, user_id: uid, board: 'projects', name: 'New', position: 0 },
      { id: stageB, user_id: uid, board: 'projects', name: 'Stage 2', position: 1 }]);
    const p = await db.from('projects').insert({ user_id: uid, name: 'Roof', kanban_stage_id: stageA, sort_order: 1 }).select('id').single();
    assert.equal(p.error, null);
    await db.from('projects').update({ kanban_stage_id: stageB }).eq('kanban_stage_id', stageA);
    const moved = await db.from('projects').select('kanban_stage_id').eq('id', p.data.id).single();
    assert.equal(moved.data.kanban_stage_id, stageB);
    const del = await db.from('projects').delete().eq('id', p.data.id);
    assert.equal(del.status, 204);
    const stages = await db.from('kanban_stages').select('name').eq('user_id', uid).order('position');
    assert.deepEqual(stages.data.map((x) => x.name), ['New', 'Stage 2']);
  });

  test('deleting a teammate deletes the conversation; last_message_at follows the newest message', async () => {
    const m = await db.from('team_members').insert({ user_id: undefined, email: 'pal@example.com', name: 'pal' }).select('id').single();
    assert.equal(m.error, null);
    await db.from('team_messages').insert({ team_member_id: m.data.id, sender_id: uid, body: 'one' });
    const second = await db.from('team_messages').insert({ team_member_id: m.data.id, sender_id: uid, body: 'two' }).select('created_at').single();
    const row = await db.from('team_members').select('last_message_at').eq('id', m.data.id).single();
    assert.equal(Date.parse(row.data.last_message_at), Date.parse(second.data.created_at));
    const spoof = await db.from('team_members').update({ last_message_at: '2000-01-01T00:00:00Z' }).eq('id', m.data.id).select('last_message_at').single();
    assert.equal(Date.parse(spoof.data.last_message_at), Date.parse(second.data.created_at));

    await db.from('team_members').delete().eq('id', m.data.id);
    const msgs = await db.from('team_messages').select('id').eq('team_member_id', m.data.id);
    assert.deepEqual(msgs.data, []);
  });

  test('attachments: insert returning the row, list oldest first, delete by id', async () => {
    const t = task({ title: 'With file' });
    await db.from('tasks').insert(t);
    const a1 = await db.from('task_attachments').insert({ task_id: t.id, user_id: uid, file_name: 'a.txt', storage_path: `${uid}/${t.id}/x-a.txt` }).select().single();
    assert.equal(a1.error, null);
    await db.from('task_attachments').insert({ task_id: t.id, user_id: uid, file_name: 'b.txt', storage_path: `${uid}/${t.id}/y-b.txt` });
    const list = await db.from('task_attachments').select('file_name').eq('task_id', t.id).order('created_at', { ascending: true });
    assert.deepEqual(list.data.map((x) => x.file_name), ['a.txt', 'b.txt']);
    await db.from('task_attachments').delete().eq('id', a1.data.id);
    const after = await db.from('task_attachments').select('file_name').eq('task_id', t.id);
    assert.deepEqual(after.data.map((x) => x.file_name), ['b.txt']);
  });
});

describe('bad input is refused with a clear 4xx and changes nothing', () => {
  test('malformed filters, orders, unknown tables and columns', async () => {
    const cases = [
      ['/rest/v1/tasks?title=zz.5', 400, 'PGRST100'],
      ['/rest/v1/tasks?deleted_at=is.maybe', 400, 'PGRST100'],
      ['/rest/v1/tasks?id=in.1,2', 400, 'PGRST100'],
      ['/rest/v1/tasks?or=(title.eq.a', 400, 'PGRST100'],
      ['/rest/v1/tasks?order=title.sideways', 400, 'PGRST100'],
      ['/rest/v1/tasks?limit=-1', 400, 'PGRST100'],
      ['/rest/v1/tasks?select=id,projects(*)', 400, 'PGRST100'],
      ['/rest/v1/tasks?order=nope.asc', 400, '42703'],
      ['/rest/v1/tasks?nope=eq.1', 400, '42703'],
      ['/rest/v1/nope?select=*', 404, 'PGRST205'],
      ['/rest/v1/tasks?id=eq.not-a-uuid', 400, '22P02'],
      ['/rest/v1/tasks?due_date=gte.someday', 400, '22007'],
      [`/rest/v1/tasks?${encodeURIComponent('title"; DROP TABLE tasks; --')}=eq.1`, 400, 'PGRST100'],
      ['/rest/v1/pg_catalog.pg_roles', 404, 'PGRST205'],
      ['/rest/v1/tasks/extra', 404, 'PGRST125'],
    ];
    for (const [path, status, code] of cases) {
      const res = await raw(path);
      const body = await res.json();
      assert.equal(res.status, status, path);
      assert.equal(body.code, code, path);
      assert.equal(typeof body.message, 'string');
    }
    const profile = await raw('/rest/v1/tasks', { headers: { 'accept-profile': 'auth' } });
    assert.equal(profile.status, 406);
  });

  test('SQL metacharacters in values are plain data', async () => {
    const evil = "x'); DELETE FROM tasks; --";
    const t = task({ title: evil });
    assert.equal((await db.from('tasks').insert(t)).error, null);
    const { data } = await db.from('tasks').select('title').eq('title', evil);
    assert.deepEqual(data, [{ title: evil }]);
    const count = await db.from('tasks').select('id').eq('user_id', uid);
    assert.ok(count.data.length > 5);
  });

  test('wrong JSON types, broken bodies, unknown body columns and failed checks', async () => {
    const id = crypto.randomUUID();
    const cases = [
      [{ ...task({ id }), sort_order: 'first' }, 400, '22P02'],
      [{ ...task({ id }), is_private: 'maybe' }, 400, '22P02'],
      [{ ...task({ id }), title: '  ' }, 400, '23514'],
      [{ ...task({ id }), status: 'later' }, 400, '23514'],
      [{ ...task({ id }), card_last4: '12345' }, 400, '23514'],
      [{ ...task({ id }), colour: 'red' }, 400, 'PGRST204'],
      [{ ...task({ id }), title: null }, 400, '23502'],
    ];
    for (const [row, status, code] of cases) {
      const r = await db.from('tasks').insert(row);
      assert.equal(r.status, status, JSON.stringify(row));
      assert.equal(r.error.code, code, JSON.stringify(row));
    }
    for (const body of ['{"title":', '"text"', '[1,2]', 'null']) {
      const res = await raw('/rest/v1/tasks', { method: 'POST', headers: { 'content-type': 'application/json' }, body });
      assert.equal(res.status, 400, body);
      assert.equal((await res.json()).code, 'PGRST102');
    }
    const { data } = await db.from('tasks').select('id').eq('id', id);
    assert.deepEqual(data, []);
  });

  test('an oversized body is refused with 413', async () => {
    const res = await raw('/rest/v1/tasks', {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ...task(), description: 'x'.repeat(2 * 1024 * 1024) }),
    });
    assert.equal(res.status, 413);
  });

  test('missing or wrong apikey is refused; preflights are answered for any origin; answers carry a readable date', async () => {
    const missing = await raw('/rest/v1/tasks', { key: null });
    assert.equal(missing.status, 401);
    assert.match((await missing.json()).message, /No API key/);
    const wrong = await raw('/rest/v1/tasks', { key: 'sb_publishable_wrong' });
    assert.equal(wrong.status, 401);
    const pre = await fetch(`${backend.url}/rest/v1/tasks`, {
      method: 'OPTIONS',
      headers: { origin: 'norvane://localhost', 'access-control-request-method': 'PATCH', 'access-control-request-headers': 'apikey,authorization,prefer' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), '*');
    assert.match(pre.headers.get('access-control-allow-headers'), /prefer/);
    const get = await raw('/rest/v1/tasks?select=id&limit=1', { headers: { origin: 'http://127.0.0.1:5000' } });
    assert.equal(get.headers.get('access-control-allow-origin'), '*');
    // The page measures its clock against the server's, so the date must be readable cross-origin.
    assert.match(get.headers.get('access-control-expose-headers'), /\bDate\b/);
    assert.ok(Math.abs(Date.parse(get.headers.get('date')) - Date.now()) < 60_000);
  });

  test('signed out, the publishable key as bearer reads nothing and writes nothing', async () => {
    const anon = createClient(backend);
    const read = await anon.from('tasks').select('id');
    assert.equal(read.status, 401);
    const write = await anon.from('projects').insert({ user_id: uid, name: 'sneaky' });
    assert.equal(write.status, 401);
  });
});
