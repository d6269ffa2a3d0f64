// Keeps each user's offline journal in web storage. The queue and the conflicts live under
// the journal key; the read cache lives under a key of its own, stamped with a version that
// the journal key names, so a task write re-serialises only the small queue and a page
// re-reads the large cache only after another window changed it. The read cache is bounded
// and pruned oldest first; the queue and the conflicts are never pruned.
import {
  JOURNAL_DAMAGED_SUFFIX, JOURNAL_KEY_PREFIX, JOURNAL_READS_SUFFIX, MAX_CACHED_READS, MAX_READS_CHARS,
} from './constants.js';

export const journalKey = (userId) => JOURNAL_KEY_PREFIX + userId;
const readsKey = (userId) => journalKey(userId) + JOURNAL_READS_SUFFIX;

/**
 * A copy of a journal record that callers may change: the lists are new, the entries shared
 * (entries are never changed once queued).
 */
function structuredCopy(record) {
  const copy = { ...record, queue: [...(record.queue ?? [])] };
  if (record.conflicts) copy.conflicts = [...record.conflicts];
  return copy;
}

export function emptyJournal() {
  return { queue: [], reads: {} };
}

// The text of each cached read, remembered by its row list: lists are replaced, never changed
// in place, so a read that did not change is not serialised again on the next save.
const entryTexts = new WeakMap();
function entryText(address, rows) {
  let text = entryTexts.get(rows);
  if (text === undefined) {
    text = JSON.stringify(rows);
    entryTexts.set(rows, text);
  }
  return `${JSON.stringify(address)}:${text}`;
}

/**
 * Drops the least recently stored reads until the cache holds at most maxEntries addresses
 * and its text fits maxChars. The newest read is kept even when it alone is over the bound:
 * it is what the page shows now, and only a refusal by the storage itself gives it up.
 * Returns the text of what is kept.
 */
export function pruneReads(reads, { maxEntries = MAX_CACHED_READS, maxChars = MAX_READS_CHARS } = {}) {
  const addresses = Object.keys(reads);
  for (let index = 0; index < addresses.length - maxEntries; index += 1) delete reads[addresses[index]];
  const parts = Object.entries(reads).map(([address, rows]) => [address, entryText(address, rows)]);
  let total = parts.reduce((sum, [, text]) => sum + text.length + 1, 1);
  let first = 0;
  while (total > maxChars && first < parts.length - 1) {
    total -= parts[first][1].length + 1;
    delete reads[parts[first][0]];
    first += 1;
  }
  return `{${parts.slice(first).map(([, text]) => text).join(',')}}`;
}

// The text of each queued entry, remembered by the entry: entries never change once queued,
// so a task write encodes only its own entry and joins the texts of the ones before it.
const queuedTexts = new WeakMap();
function queuedText(entry) {
  if (entry === null || typeof entry !== 'object') return JSON.stringify(entry) ?? 'null';
  let text = queuedTexts.get(entry);
  if (text === undefined) {
    text = JSON.stringify(entry);
    queuedTexts.set(entry, text);
  }
  return text;
}

/** The stored text of a journal record, the same as JSON.stringify gives for it. */
function recordText(record) {
  const list = (entries) => `[${entries.map(queuedText).join(',')}]`;
  let text = `{"queue":${list(record.queue)}`;
  if (record.conflicts) text += `,"conflicts":${list(record.conflicts)}`;
  return `${text},"readsVersion":${JSON.stringify(record.readsVersion)}}`;
}

export function createJournalStorage({ storage, newId, limits } = {}) {
  // The parsed read cache of the last user loaded or saved, with the version it was stored under.
  let memo = null;

  function parse(text, userId, key, { setAside = true } = {}) {
    try {
      const value = JSON.parse(text);
      if (value && typeof value === 'object') return value;
    } catch { /* handled below */ }
    // An unreadable queue is set aside rather than overwritten, so nothing in it is lost; an
    // unreadable read cache is only a cache and is dropped.
    try {
      if (setAside) storage.setItem(key + JOURNAL_DAMAGED_SUFFIX, text);
      storage.removeItem(key);
    } catch { /* the next save replaces it */ }
    console.warn('Offline journal of', userId, setAside ? 'was unreadable and was set aside.' : 'had an unreadable read cache.');
    return null;
  }

  function loadReads(userId, version) {
    if (memo && memo.userId === userId && memo.version === version && version) return memo.reads;
    const text = storage.getItem(readsKey(userId));
    const record = text === null ? null : parse(text, userId, readsKey(userId), { setAside: false });
    const reads = record && record.reads && typeof record.reads === 'object' ? record.reads : {};
    memo = { userId, version: record?.version ?? null, reads };
    return reads;
  }

  // The last journal record text read or written, with its parsed form: the queue is read on
  // every task request, and parsing it again is only needed after another window changed it.
  let recordMemo = null;

  function parseRecord(userId, text) {
    if (text === null) return null;
    if (recordMemo && recordMemo.userId === userId && recordMemo.text === text) return structuredCopy(recordMemo.record);
    const record = parse(text, userId, journalKey(userId));
    if (record) recordMemo = { userId, text, record: structuredCopy(record) };
    return record;
  }

  /** The journal of a user; a missing one is empty. */
  function load(userId) {
    const text = storage.getItem(journalKey(userId));
    const record = parseRecord(userId, text);
    if (!record) return { queue: [], reads: loadReads(userId, null) };
    const journal = { queue: Array.isArray(record.queue) ? record.queue : [] };
    // A journal written as one record (reads inside) is read as it is and split at the next save.
    journal.reads = record.reads && typeof record.reads === 'object' ? record.reads : loadReads(userId, record.readsVersion);
    if (Array.isArray(record.conflicts)) journal.conflicts = record.conflicts;
    journal.readsVersion = record.readsVersion ?? null;
    return journal;
  }

  function writeReads(userId, reads) {
    const version = newId();
    let text = pruneReads(reads, limits);
    for (;;) {
      try {
        storage.setItem(readsKey(userId), `{"version":${JSON.stringify(version)},"reads":${text}}`);
        break;
      } catch (error) {
        const addresses = Object.keys(reads);
        if (addresses.length === 0) throw error;
        // The origin's quota is full: give up the older half of the cache and try again.
        for (const address of addresses.slice(0, Math.ceil(addresses.length / 2))) delete reads[address];
        text = pruneReads(reads, limits);
      }
    }
    memo = { userId, version, reads };
    return version;
  }

  /** Stores a journal; readsChanged says whether its read cache must be written too. */
  function save(userId, journal, { readsChanged = false } = {}) {
    try {
      let version = journal.readsVersion ?? null;
      if (readsChanged || !version) version = writeReads(userId, journal.reads ?? {});
      journal.readsVersion = version;
      const record = { queue: journal.queue ?? [] };
      if (journal.conflicts) record.conflicts = journal.conflicts;
      record.readsVersion = version;
      const text = recordText(record);
      storage.setItem(journalKey(userId), text);
      recordMemo = { userId, text, record: structuredCopy(record) };
    } catch (error) {
      memo = null;
      recordMemo = null;
      throw error;
    }
  }

  return { load, save };
}
