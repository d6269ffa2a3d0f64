// Page script of the web benchmark: the real client library over the journal in Chromium,
// with a backend that cannot be reached, so every answer comes from the journal.
import { createClient } from '@supabase/supabase-js';
import { createJournal } from '../data/journal.js';
import { TASK_COLUMNS } from '../data/constants.js';
import { newId } from '../data/ids.js';

const pad = (n) => String(n).padStart(2, '0');
const dayKey = (offset) => {
  const day = new Date();
  day.setDate(day.getDate() + offset);
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
};

function taskRow(userId, index) {
  const row = {};
  for (const column of TASK_COLUMNS.split(',')) row[column] = null;
  return Object.assign(row, {
    id: newId(), user_id: userId, title: `Task number ${index} with a realistic title`, status: index % 3 ? 'open' : 'done',
    source: 'manual', due_date: dayKey((index % 120) - 60), sort_order: index, duration_minutes: 30,
    is_private: false, is_deleted_occurrence: false, inbox: false, reminder_offset_minutes: 15,
    reminder_at: index % 4 ? null : new Date(Date.now() + index * 60_000).toISOString(),
    updated_at: new Date().toISOString(),
  });
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const summary = (values) => ({ n: values.length, p50: percentile(values, 50), p95: percentile(values, 95), max: Math.max(...values) });

window.runJournalBench = async ({ backendUrl, cachedRows, queuedWrites, samples, stalled }) => {
  localStorage.clear();
  const userId = newId();
  const encode = (value) => btoa(JSON.stringify(value)).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
  const token = `${encode({ alg: 'HS256' })}.${encode({ sub: userId, exp: 4102444800 })}.x`;
  // The shipped bound would prune a cache this large; the benchmark measures the large case.
  const journal = createJournal({ storage: localStorage, locks: navigator.locks, newId, limits: { maxEntries: 1000, maxChars: 10_000_000 } });
  const client = createClient(backendUrl, 'bench', {
    accessToken: async () => token,
    // Unreachable: every replay attempt fails at once. Stalled: the first attempt never answers,
    // as with a backend that accepted the connection and hangs.
    global: { fetch: (input, options) => journal.journalFetch(input, options, stalled ? () => new Promise(() => {}) : (a, o) => fetch(a, o)) },
  });
  const tasks = () => client.from('tasks');

  // Seed the read cache as a session of reads would leave it: one read per week of rows.
  const rows = Array.from({ length: cachedRows }, (_, index) => taskRow(userId, index));
  const reads = {};
  for (let week = 0; week < 18; week += 1) {
    const from = dayKey(week * 7 - 63);
    const to = dayKey(week * 7 - 57);
    const address = `${backendUrl}/rest/v1/tasks?select=${encodeURIComponent(TASK_COLUMNS)}&user_id=eq.${userId}&due_date=gte.${from}&due_date=lte.${to}&deleted_at=is.null`;
    reads[address] = rows.filter((row) => row.due_date >= from && row.due_date <= to);
  }
  journal.saveJournal(userId, { queue: [], reads }, { readsChanged: true });
  journal.bindJournalUser(userId);

  const writeTimes = [];
  const timeWrite = async (write) => {
    const start = performance.now();
    const { error } = await write();
    writeTimes.push(performance.now() - start);
    if (error) throw new Error(error.message);
  };
  for (let index = 0; index < queuedWrites; index += 1) {
    const target = rows[(index * 7) % rows.length];
    await timeWrite(() => (index % 2
      ? tasks().update({ title: `Edited ${index}` }).eq('id', target.id)
      : tasks().insert({ title: `New ${index}`, status: 'open', due_date: dayKey(0) })));
  }
  const queued = JSON.parse(journal.exportJournal()).queue.length;

  const readTimes = [];
  for (let index = 0; index < samples; index += 1) {
    const start = performance.now();
    const { data, error } = await tasks().select(TASK_COLUMNS).eq('user_id', userId)
      .gte('due_date', dayKey(-7)).lte('due_date', dayKey(7))
      .order('sort_order', { ascending: true }).order('created_at', { ascending: true });
    readTimes.push(performance.now() - start);
    if (error) throw new Error(error.message);
    window.lastReadCount = data.length;
  }
  // The platform's share of a write: one cross-window lock round trip and one store of the
  // queue's text, measured alone.
  const queueKey = `norvane-journal-v1:${userId}`;
  const queueText = localStorage.getItem(queueKey);
  const lockTimes = [];
  const storeTimes = [];
  for (let index = 0; index < samples; index += 1) {
    let start = performance.now();
    await navigator.locks.request('norvane-bench-lock', () => {});
    lockTimes.push(performance.now() - start);
    start = performance.now();
    localStorage.setItem(queueKey, queueText);
    storeTimes.push(performance.now() - start);
  }
  const journalChars = Object.keys(localStorage).reduce((sum, key) => sum + key.length + localStorage.getItem(key).length, 0);
  return { lock: summary(lockTimes), store: summary(storeTimes), queueChars: queueText.length, writes: summary(writeTimes), reads: summary(readTimes), rowsPerRead: window.lastReadCount, queued, journalChars };
};
