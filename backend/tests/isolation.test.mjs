// Row access per user: another user can neither read, change, delete nor insert in the
// name of the owner, on any table — including the two reads without an owner filter —
// and the team tables are shared only by the two people of a conversation.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { createClient, signIn, startBackend } from './support/backend.mjs';

let backend, a, b, c, dbA, dbB, dbC;

before(async () => {
  backend = await startBackend();
  [a, b, c] = await Promise.all(['ann@example.com', 'ben@example.com', 'cat@example.com'].map((e) => signIn(backend, e)));
  [dbA, dbB, dbC] = [a, b, c].map((s) => createClient(backend, s));
});
after(async () => backend?.stop());

const ownerTables = {
  tasks: (u) => ({ id: crypto.randomUUID(), user_id: u, title: 'secret task', due_date: '2026-04-01' }),
  projects: (u) => ({ user_id: u, name: 'secret project' }),
  clients: (u) => ({ user_id: u, name: 'secret client' }),
  deals: (u) => ({ user_id: u, name: 'secret deal' }),
  documents: (u) => ({ user_id: u, name: 'secret doc' }),
  organizations: (u) => ({ user_id: u, name: 'secret org' }),
  custom_items: (u) => ({ user_id: u, name: 'secret item' }),
  kanban_stages: (u) => ({ id: crypto.randomUUID(), user_id: u, board: 'tasks', name: 'New', position: 0 }),
};

describe('tables with an owner column', () => {
  for (const [table, make] of Object.entries(ownerTables)) {
    test(`${table}: B cannot read, change, delete or insert as A`, async () => {
      const created = await dbA.from(table).insert(make(a.user.id)).select('id').single();
      assert.equal(created.error, null);
      const id = created.data.id;

      assert.deepEqual((await dbB.from(table).select('*').eq('id', id)).data, []);
      assert.deepEqual((await dbB.from(table).select('id')).data, []);
      const upd = await dbB.from(table).update({ user_id: b.user.id }).eq('id', id).select('id');
      assert.deepEqual(upd.data, []);
      await dbB.from(table).delete().eq('id', id);
      const forged = await dbB.from(table).insert(make(a.user.id));
      assert.equal(forged.status, 403);
      assert.equal(forged.error.code, '42501');

      const still = await dbA.from(table).select('user_id').eq('id', id).single();
      assert.equal(still.data.user_id, a.user.id);
      const countA = await dbA.from(table).select('id').eq('user_id', a.user.id);
      assert.equal(countA.data.length, 1);
    });
  }

  test('user_settings: B cannot read or overwrite A\'s row, even by upsert', async () => {
    assert.equal((await dbA.from('user_settings').insert({ user_id: a.user.id, custom_label: 'Mine' })).error, null);
    assert.deepEqual((await dbB.from('user_settings').select('*').eq('user_id', a.user.id)).data, []);
    const up = await dbB.from('user_settings').upsert({ user_id: a.user.id, custom_label: 'Pwned' }, { onConflict: 'user_id' });
    assert.equal(up.status, 403);
    await dbB.from('user_settings').update({ custom_label: 'Pwned' }).eq('user_id', a.user.id);
    const mine = await dbA.from('user_settings').select('custom_label').eq('user_id', a.user.id).single();
    assert.equal(mine.data.custom_label, 'Mine');
  });

  test('task_attachments: B cannot attach to A\'s task nor see A\'s attachments', async () => {
    const t = ownerTables.tasks(a.user.id);
    await dbA.from('tasks').insert(t);
    const att = await dbA.from('task_attachments').insert({ task_id: t.id, user_id: a.user.id, file_name: 'f', storage_path: `${a.user.id}/${t.id}/f` }).select('id').single();
    assert.equal(att.error, null);
    assert.deepEqual((await dbB.from('task_attachments').select('id').eq('task_id', t.id)).data, []);
    const onForeignTask = await dbB.from('task_attachments').insert({ task_id: t.id, user_id: b.user.id, file_name: 'g', storage_path: `${b.user.id}/x/g` });
    assert.equal(onForeignTask.status, 403);
  });

  test('the link picker\'s title search has no owner filter and still finds only own tasks', async () => {
    await dbB.from('tasks').insert(ownerTables.tasks(b.user.id));
    const { data, error } = await dbB.from('tasks').select('id,title,due_date').ilike('title', '%secret%')
      .order('due_date', { ascending: false }).limit(20);
    assert.equal(error, null);
    assert.equal(data.length, 1);
  });
});

describe('team members and messages', () => {
  let member;

  before(async () => {
    // A invites B; the row names B's account whatever the client sent.
    const r = await dbA.from('team_members').insert({ owner_id: a.user.id, email: 'BEN@example.com', name: 'ben', invited_user_id: c.user.id })
      .select('id,invited_user_id').single();
    assert.equal(r.error, null);
    member = r.data;
  });

  test('the invited account is the one of the e-mail address', () => {
    assert.equal(member.invited_user_id, b.user.id);
  });

  test('a pending invitation gets its account when that address signs up', async () => {
    const r = await dbA.from('team_members').insert({ owner_id: a.user.id, email: 'dan@example.com', name: 'dan' }).select('id,invited_user_id').single();
    assert.equal(r.data.invited_user_id, null);
    const dan = await signIn(backend, 'dan@example.com');
    const after = await dbA.from('team_members').select('invited_user_id').eq('id', r.data.id).single();
    assert.equal(after.data.invited_user_id, dan.user.id);
    const seen = await createClient(backend, dan).from('team_members').select('id').or(`owner_id.eq.${dan.user.id},invited_user_id.eq.${dan.user.id}`);
    assert.deepEqual(seen.data.map((m) => m.id), [r.data.id]);
  });

  test('owner and invited user see the conversation; nobody else does', async () => {
    const msg = await dbB.from('team_messages').insert({ team_member_id: member.id, sender_id: b.user.id, body: 'hello ann' });
    assert.equal(msg.error, null);
    for (const [db, s, expected] of [[dbA, a, 1], [dbB, b, 1], [dbC, c, 0]]) {
      const rows = await db.from('team_members').select('id').or(`owner_id.eq.${s.user.id},invited_user_id.eq.${s.user.id}`).eq('id', member.id);
      assert.equal(rows.data.length, expected);
      const msgs = await db.from('team_messages').select('body').eq('team_member_id', member.id);
      assert.equal(msgs.data.length, expected);
    }
  });

  test('the unread query has no conversation filter and shows only own conversations', async () => {
    const other = await dbC.from('team_members').insert({ owner_id: c.user.id, email: 'cat-friend@example.com', name: 'x' }).select('id').single();
    await dbC.from('team_messages').insert({ team_member_id: other.data.id, sender_id: c.user.id, body: 'not for ann' });
    const { data, error } = await dbA.from('team_messages').select('team_member_id').is('read_at', null).neq('sender_id', a.user.id);
    assert.equal(error, null);
    assert.deepEqual([...new Set(data.map((m) => m.team_member_id))], [member.id]);
  });

  test('senders must be themselves and members of the conversation', async () => {
    const asOther = await dbB.from('team_messages').insert({ team_member_id: member.id, sender_id: a.user.id, body: 'forged' });
    assert.equal(asOther.status, 403);
    const outsider = await dbC.from('team_messages').insert({ team_member_id: member.id, sender_id: c.user.id, body: 'intruder' });
    assert.equal(outsider.status, 403);
    const outsiderDelete = await dbC.from('team_members').delete().eq('id', member.id);
    assert.equal(outsiderDelete.error, null);
    assert.equal((await dbA.from('team_members').select('id').eq('id', member.id)).data.length, 1);
  });

  test('the recipient may set read_at but not change the body', async () => {
    const sent = await dbA.from('team_messages').insert({ team_member_id: member.id, sender_id: a.user.id, body: 'original' }).select('id').single();
    const read = await dbB.from('team_messages').update({ read_at: new Date().toISOString() }).eq('id', sent.data.id).select('read_at').single();
    assert.equal(read.error, null);
    assert.ok(read.data.read_at);
    const edit = await dbB.from('team_messages').update({ body: 'tampered' }).eq('id', sent.data.id);
    assert.equal(edit.status, 403);
    const move = await dbB.from('team_messages').update({ sender_id: b.user.id }).eq('id', sent.data.id);
    assert.equal(move.status, 403);
    const now = await dbA.from('team_messages').select('body,sender_id').eq('id', sent.data.id).single();
    assert.deepEqual(now.data, { body: 'original', sender_id: a.user.id });
  });

  test('the invited user cannot rename or remove the owner\'s teammate row', async () => {
    await dbB.from('team_members').update({ name: 'renamed' }).eq('id', member.id);
    await dbB.from('team_members').delete().eq('id', member.id);
    const row = await dbA.from('team_members').select('name').eq('id', member.id).single();
    assert.equal(row.data.name, 'ben');
    const asOwner = await dbB.from('team_members').insert({ owner_id: a.user.id, email: 'x@example.com', name: 'x' });
    assert.equal(asOwner.status, 403);
  });
});
