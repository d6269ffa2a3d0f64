import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import ws from 'ws';
import { createJournal } from '../data/journal.js';
import { pruneReads } from '../data/journal-storage.js';
import { fakeBackend, memoryLocks, memoryStorage, sequentialId, tokenFor } from './support/journal-fixtures.mjs';

const ANNA = '11111111-1111-4111-8111-111111111111';

/** Web storage that refuses a write once the origin holds more than `quota` characters. */
function storageWithQuota(quota) {
  const storage = memoryStorage();
  const size = () => [...storage.items].reduce((sum, [key, value]) => sum + key.length + value.length, 0);
  const setItem = storage.setItem;
  storage.setItem = (key, value) => {
    const previous = storage.items.get(key);
    setItem(key, value);
    if (size() > quota) {
      if (previous === undefined) storage.items.delete(key); else storage.items.set(key, previous);
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
  };
  return storage;
}

test('the read cache keeps the most recently stored reads within its bounds', () => {
  const reads = {};
  for (let day = 1; day <= 6; day += 1) reads[`https://p/rest/v1/tasks?d=${day}`] = [{ id: String(day), title: 'x'.repeat(100) }];
  pruneReads(reads, { maxEntries: 4, maxChars: 1e9 });
  assert.deepEqual(Object.keys(reads).map((a) => a.at(-1)), ['3', '4', '5', '6']);
  pruneReads(reads, { maxEntries: 10, maxChars: 320 });
  assert.deepEqual(Object.keys(reads).map((a) => a.at(-1)), ['5', '6']);
  pruneReads(reads, { maxEntries: 10, maxChars: 10 });
  assert.deepEqual(Object.keys(reads).map((a) => a.at(-1)), ['6'], 'the newest read stays even over the bound');
});

test('a full quota costs cached reads, never queued writes; a write that cannot be kept fails', async () => {
  const storage = storageWithQuota(6000);
  const server = fakeBackend();
  for (let index = 0; index < 30; index += 1) {
    server.put({ id: `t${index}`, user_id: ANNA, title: 'y'.repeat(60), status: 'open', due_date: `2026-05-${String(index + 1).padStart(2, '0')}` });
  }
  const journal = createJournal({ storage, locks: memoryLocks(), newId: sequentialId, setTimer: () => 0 });
  const tasks = createClient('https://p.example', 'publishable', {
    accessToken: async () => tokenFor(ANNA), realtime: { transport: ws },
    global: { fetch: (a, o) => journal.journalFetch(a, o, server.network) },
  }).from('tasks');
  for (let index = 0; index < 30; index += 1) {
    const { error } = await tasks.select('id,title').eq('due_date', `2026-05-${String(index + 1).padStart(2, '0')}`);
    assert.equal(error, null);
  }
  const cached = Object.keys(JSON.parse(journal.exportJournal()).reads);
  assert.ok(cached.length > 0 && cached.length < 30, `some reads were given up (${cached.length} kept)`);
  assert.ok(cached.some((address) => address.includes('2026-05-30')), 'the newest read is kept');

  server.offline = true;
  let accepted = 0;
  let refusal = null;
  for (let index = 0; index < 200 && !refusal; index += 1) {
    const { error } = await tasks.insert({ title: 'z'.repeat(80), due_date: '2026-06-01' });
    if (error) refusal = error; else accepted += 1;
  }
  assert.match(refusal.message, /QuotaExceededError|quota/i);
  assert.equal(JSON.parse(journal.exportJournal()).queue.length, accepted, 'every accepted write is still queued');
});

test('an unreadable journal is set aside, not overwritten', async () => {
  const storage = memoryStorage();
  storage.setItem(`norvane-journal-v1:${ANNA}`, '{"queue": [broken');
  const journal = createJournal({ storage, locks: null, newId: sequentialId, setTimer: () => 0 });
  journal.bindJournalUser(ANNA);
  assert.equal(journal.getSyncState().pending, 0);
  assert.equal(storage.getItem(`norvane-journal-v1:${ANNA}:damaged`), '{"queue": [broken');
});
