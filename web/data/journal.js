// The offline journal: task writes are queued in web storage and answered at once, reads are
// cached, and the queue is replayed to the backend oldest first, one entry at a time, under a
// cross-window lock. A queued edit that collides with a newer change made elsewhere is set
// aside in the conflicts list instead of overwriting it.
import {
  CLOCK_SKEW_KEY, JOURNAL_KEY_PREFIX, REPLAY_KICK_MAX_MS, REPLAY_KICK_MS, REPLAY_RETRY_MS, SECRET_COLUMN,
  SYNC_LOCK_SUFFIX, TEXT,
} from './constants.js';
import { localView, matchesParsed, parseFilters, tableOf, isTaskAddress } from './filters.js';
import { createJournalStorage, emptyJournal } from './journal-storage.js';

/** The value of a request header, whatever shape the headers were given in. */
export function headerValue(headers, name) {
  if (!headers) return null;
  if (typeof headers.get === 'function') return headers.get(name);
  const wanted = name.toLowerCase();
  const pairs = Array.isArray(headers) ? headers : Object.entries(headers);
  const pair = pairs.find(([key]) => key.toLowerCase() === wanted);
  return pair ? pair[1] : null;
}

/** The "sub" of a bearer token, or null when the credential is not a readable token. */
export function tokenSubject(authorization) {
  try {
    const payload = String(authorization).split('.')[1];
    const base64 = payload.replaceAll('-', '+').replaceAll('_', '/');
    const json = decodeURIComponent(Array.from(atob(base64), (c) => '%' + c.charCodeAt(0).toString(16).padStart(2, '0')).join(''));
    const sub = JSON.parse(json).sub;
    return typeof sub === 'string' && sub ? sub : null;
  } catch {
    return null;
  }
}

/**
 * An answer made on this device. It offers what the client library reads of an answer
 * (status, headers, text) without encoding the body into bytes and back, which for a large
 * task list costs more than building the list.
 */
export class LocalResponse {
  constructor(text, status, { statusText, headers } = {}) {
    this.status = status;
    this.ok = status >= 200 && status < 300;
    this.statusText = statusText ?? (status === 200 ? 'OK' : 'Not Acceptable');
    this.headers = new Headers(headers ?? { 'Content-Type': 'application/json' });
    this.redirected = false;
    this.type = 'basic';
    this.url = '';
    this.bodyText = text;
  }

  async text() { return this.bodyText; }

  async json() { return JSON.parse(this.bodyText); }

  clone() { return new LocalResponse(this.bodyText, this.status, { statusText: this.statusText, headers: this.headers }); }
}

// The JSON text of each row answered locally, remembered by the row object: rows in the
// journal are never changed in place (a merge or an edit makes a new object), so a row that
// several answers share is encoded once, and a list's text is its rows' texts joined.
const rowTexts = new WeakMap();
function rowText(row) {
  if (row === null || typeof row !== 'object') return JSON.stringify(row) ?? 'null';
  let text = rowTexts.get(row);
  if (text === undefined) {
    text = JSON.stringify(row);
    rowTexts.set(row, text);
  }
  return text;
}

/**
 * A database answer made on this device: the list as JSON, or the single row when the
 * request asked for exactly one (406 PGRST116 when there is not exactly one).
 */
export function syntheticResponse(rows, headers) {
  const accept = headerValue(headers, 'accept') ?? '';
  if (accept.includes('vnd.pgrst.object')) {
    if (rows.length !== 1) {
      const body = { code: 'PGRST116', details: `The result contains ${rows.length} rows`, message: 'Expected one row' };
      return new LocalResponse(JSON.stringify(body), 406);
    }
    return new LocalResponse(rowText(rows[0]), 200);
  }
  return new LocalResponse(`[${rows.map(rowText).join(',')}]`, 200);
}

/** Rows of a JSON answer: a list as it is, an object as one row, nothing as none. */
function rowsOf(text) {
  if (!text) return [];
  const value = JSON.parse(text);
  if (Array.isArray(value)) return value;
  return value && typeof value === 'object' ? [value] : [];
}

function withoutSecret(rows) {
  return rows.map((row) => {
    if (!(SECRET_COLUMN in row)) return row;
    const { [SECRET_COLUMN]: _dropped, ...rest } = row;
    return rest;
  });
}

function parseBody(body) {
  const value = JSON.parse(body || '{}');
  return value ?? {};
}

/**
 * The part of the rows an update selected that the replay compares: the id and the columns
 * the update changes. Keeping only these keeps the queue small however wide the rows are.
 */
function snapshot(rows, patch) {
  const columns = Object.keys(patch);
  return rows.map((row) => {
    const kept = { id: row.id };
    for (const column of columns) if (column in row) kept[column] = row[column];
    return kept;
  });
}

/** Adds id, user_id and updated_at to a select list, keeping first occurrences in order. */
export function widenSelect(select) {
  const columns = [];
  for (const column of [...select.split(','), 'id', 'user_id', 'updated_at']) {
    if (column && !columns.includes(column)) columns.push(column);
  }
  return columns.join(',');
}

const restBase = (address) => {
  const url = new URL(address);
  return url.origin + url.pathname.slice(0, url.pathname.indexOf('/rest/v1/'));
};
const json = (value) => JSON.stringify(value);

export function createJournal({
  storage, locks = null, newId, now = () => Date.now(), onSynced = () => {},
  setTimer = setTimeout, limits,
}) {
  const store = createJournalStorage({ storage, newId, limits });
  let skew = Number(storage.getItem(CLOCK_SKEW_KEY));
  if (!Number.isFinite(skew)) skew = 0;

  // The account the journal acts for and how it last reached the backend.
  let journalUser = null;
  let authorization = null;
  let apikey = null;
  let network = null;
  let bound = false;

  let syncState = { pending: 0, online: true, error: null };
  const listeners = new Set();
  let running = null;
  let retryTimer = null;

  const withLock = (name, step) => (locks ? locks.request(name, step) : step());
  // Runs a synchronous step under a lock and settles as soon as the step is done, without
  // waiting for the lock's release to come back: a task write is acknowledged once it is stored.
  const stepUnderLock = (name, step) => new Promise((resolve, reject) => {
    Promise.resolve(withLock(name, () => {
      try {
        resolve(step());
      } catch (error) {
        reject(error);
      }
    })).catch(reject);
  });
  const journalLock = (userId) => JOURNAL_KEY_PREFIX + userId;

  function setSyncState(fields) {
    syncState = { ...syncState, ...fields };
    for (const listener of listeners) listener(syncState);
  }

  function onSyncState(listener) {
    listeners.add(listener);
    listener(syncState);
    return () => listeners.delete(listener);
  }

  const serverNow = () => new Date(now() + skew).toISOString();

  function recordClockSkew(response) {
    const date = Date.parse(response.headers.get('date') ?? '');
    if (Number.isNaN(date)) return;
    skew = date - now();
    try { storage.setItem(CLOCK_SKEW_KEY, String(skew)); } catch { /* the skew is only a hint */ }
  }

  function loadJournal(userId) {
    return userId ? store.load(userId) : emptyJournal();
  }

  function saveJournal(userId, journal, options) {
    if (!userId) throw new Error(TEXT.signInBeforeSaving);
    store.save(userId, journal, options);
    if (userId === journalUser) setSyncState({ pending: journal.queue.length });
  }

  function bindJournalUser(userId) {
    bound = true;
    if (userId !== journalUser) {
      authorization = null;
      apikey = null;
    }
    journalUser = userId ?? null;
    setSyncState({ pending: journalUser ? store.load(journalUser).queue.length : 0, error: null });
  }

  /** Re-reads the waiting count after another window changed the journal. */
  function refreshPending() {
    if (journalUser) setSyncState({ pending: store.load(journalUser).queue.length });
  }

  function exportJournal() {
    const { queue, reads, conflicts } = loadJournal(journalUser);
    const record = { queue, reads };
    if (conflicts) record.conflicts = conflicts;
    return JSON.stringify(record, null, 2);
  }

  // The token of the last request and its subject: a session sends the same token until it is refreshed.
  let lastToken = null;
  let lastSubject = null;
  function subjectOf(authorizationValue) {
    if (authorizationValue !== lastToken) {
      lastSubject = tokenSubject(authorizationValue.replace(/^Bearer\s+/i, ''));
      lastToken = authorizationValue;
    }
    return lastSubject;
  }

  async function journalFetch(input, options = {}, networkFn = fetch) {
    let address = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const url = new URL(address);
    if (!url.pathname.startsWith('/rest/v1/') || url.pathname.includes('/rpc/')) return networkFn(input, options);
    const headers = options.headers;
    const sub = subjectOf(headerValue(headers, 'authorization') ?? '');
    if (!sub) return networkFn(input, options);
    if (bound && sub !== journalUser) throw new Error(TEXT.accountChanged);
    journalUser = sub;
    authorization = headerValue(headers, 'authorization');
    apikey = headerValue(headers, 'apikey');
    network = networkFn;

    const method = (options.method ?? 'GET').toUpperCase();
    const isTask = isTaskAddress(address);
    if (isTask && method === 'GET') {
      const select = url.searchParams.get('select');
      if (select !== null && select !== '*') url.searchParams.set('select', widenSelect(select));
      if (!url.searchParams.has('deleted_at')) url.searchParams.set('deleted_at', 'is.null');
      address = url.href;
    }
    if (isTask && (method === 'POST' || method === 'PATCH')) return queueWrite(sub, address, method, options);
    if (method !== 'GET') return networkFn(address, options);

    if (isTask) {
      const journal = store.load(sub);
      if (journal.queue.length > 0) {
        setSyncState({ pending: journal.queue.length });
        kickReplay();
        return syntheticResponse(localView(journal, address), headers);
      }
    }
    return networkRead(sub, address, options, networkFn, isTask);
  }

  async function queueWrite(userId, address, method, options) {
    let body = parseBody(options.body);
    let inserted = [];
    if (method === 'POST') {
      inserted = (Array.isArray(body) ? body : [body]).map((row) => ({ ...row, id: row.id ?? newId(), user_id: userId }));
      body = Array.isArray(body) ? inserted : inserted[0];
    }
    await stepUnderLock(journalLock(userId), () => {
      const journal = store.load(userId);
      journal.queue.push({
        id: newId(),
        url: address,
        method,
        body: JSON.stringify(body),
        before: method === 'PATCH' ? snapshot(localView(journal, address), body) : [],
        at: serverNow(),
      });
      saveJournal(userId, journal);
    });
    setSyncState({ error: null });
    kickReplay();
    return syntheticResponse(inserted, options.headers);
  }

  async function networkRead(userId, address, options, networkFn, isTask) {
    let response;
    try {
      response = await networkFn(address, { ...options, method: 'GET' });
      recordClockSkew(response);
      if (response.status >= 500) throw new Error(TEXT.serverUnavailable);
    } catch (error) {
      return answerOffline(userId, address, options.headers, isTask, error);
    }
    if (!response.ok) return response;
    const text = await response.text();
    const fetched = withoutSecret(rowsOf(text));
    let queueWaiting = null;
    try {
      await withLock(journalLock(userId), () => {
        const journal = store.load(userId);
        const rows = isTask ? mergeTaskRead(journal, address, fetched) : fetched;
        delete journal.reads[address];
        journal.reads[address] = rows;
        saveJournal(userId, journal, { readsChanged: true });
        if (isTask && journal.queue.length > 0) queueWaiting = journal;
      });
    } catch (error) {
      // The answer is still good; only remembering it failed.
      console.warn('Failed to cache a read:', error);
    }
    setSyncState({ online: true });
    if (queueWaiting) return syntheticResponse(localView(queueWaiting, address), options.headers);
    // The body was read to cache it; the caller gets the same answer around that text.
    return new LocalResponse(text, response.status, { statusText: response.statusText, headers: response.headers });
  }

  /** Folds a fresh task read into every cached task read; returns the completed rows. */
  function mergeTaskRead(journal, address, fetched) {
    const taskReads = Object.keys(journal.reads).filter(isTaskAddress);
    const ids = new Set(fetched.map((row) => row.id));
    const known = new Map();
    for (const cached of taskReads) {
      for (const row of journal.reads[cached]) {
        if (ids.has(row.id)) known.set(row.id, { ...known.get(row.id), ...row });
      }
    }
    const rows = fetched.map((row) => (known.has(row.id) ? { ...known.get(row.id), ...row } : row));
    const ownFilters = parseFilters(address);
    const limited = new URL(address).searchParams.has('limit');
    for (const cached of taskReads) {
      const filters = parseFilters(cached);
      const cachedRows = journal.reads[cached];
      // Rows this read no longer returns are gone from the server, unless a limit cut them off.
      const kept = cachedRows.filter((row) => !ids.has(row.id) && (limited || !matchesParsed(row, ownFilters)));
      for (const row of rows) if (matchesParsed(row, filters)) kept.push(row);
      // An untouched read keeps its list, so its stored text can be reused.
      if (kept.length !== cachedRows.length || kept.some((row, index) => row !== cachedRows[index])) journal.reads[cached] = kept;
    }
    return rows;
  }

  function answerOffline(userId, address, headers, isTask, error) {
    setSyncState({ online: false });
    const journal = store.load(userId);
    const table = tableOf(address);
    const cachedHere = Object.hasOwn(journal.reads, address);
    if (!cachedHere && !Object.keys(journal.reads).some((cached) => tableOf(cached) === table)) throw error;
    if (isTask) return syntheticResponse(localView(journal, address), headers);
    return syntheticResponse(journal.reads[address] ?? [], headers);
  }

  function replayQueue() {
    if (kickTimer !== null) {
      clearTimeout(kickTimer);
      kickTimer = null;
    }
    if (!running) running = runReplay().finally(() => { running = null; });
    return running;
  }

  // A task request starts a replay once the requests pause, so a burst of writes (a drag, a
  // bulk edit) is sent by one run, and the run's lock and network attempt do not compete with
  // the writes' own acknowledgements. A long burst still starts one after REPLAY_KICK_MAX_MS.
  let kickTimer = null;
  let kickSince = 0;
  function kickReplay() {
    const time = Date.now();
    if (kickTimer === null) kickSince = time;
    else if (time - kickSince >= REPLAY_KICK_MAX_MS) return;
    else clearTimeout(kickTimer);
    kickTimer = setTimeout(() => {
      kickTimer = null;
      replayQueue().catch((error) => console.warn('Replay failed:', error));
    }, REPLAY_KICK_MS);
  }

  /** Starts at once a replay that task requests asked for (a window about to close calls this). */
  function startPendingReplay() {
    if (kickTimer !== null) replayQueue().catch((error) => console.warn('Replay failed:', error));
  }

  async function runReplay() {
    const userId = journalUser;
    const send = network;
    if (!userId || !authorization || !send) return;
    const headers = { authorization, apikey, 'Content-Type': 'application/json', Prefer: 'return=representation' };
    await withLock(journalLock(userId) + SYNC_LOCK_SUFFIX, async () => {
      let settled = 0;
      while (journalUser === userId) {
        const entry = store.load(userId).queue[0];
        if (!entry) {
          setSyncState({ pending: 0, error: null });
          if (settled > 0) onSynced();
          return;
        }
        let outcome;
        try {
          outcome = entry.method === 'POST' ? await sendInsert(entry, headers, send) : await sendUpdate(entry, headers, send);
        } catch {
          networkFailure();
          return;
        }
        if (outcome.status === 409) {
          await withLock(journalLock(userId), () => setAside(userId, entry));
        } else if (!outcome.ok) {
          setSyncState({ online: true, error: TEXT.syncStopped(outcome.status) });
          return;
        } else {
          await withLock(journalLock(userId), () => confirm(userId, entry, outcome.rows));
        }
        settled += 1;
        setSyncState({ online: true, error: null });
      }
    });
  }

  function networkFailure() {
    setSyncState({ online: false });
    if (retryTimer) return;
    retryTimer = setTimer(() => {
      retryTimer = null;
      replayQueue();
    }, REPLAY_RETRY_MS);
  }

  async function readAnswer(response) {
    recordClockSkew(response);
    if (!response.ok) return { ok: false, status: response.status };
    return { ok: true, status: response.status, rows: rowsOf(await response.text()) };
  }

  async function sendInsert(entry, headers, send) {
    const url = new URL(entry.url);
    url.searchParams.set('on_conflict', 'id');
    const prefer = 'return=representation,resolution=ignore-duplicates';
    const outcome = await readAnswer(await send(url.href, { method: 'POST', headers: { ...headers, Prefer: prefer }, body: entry.body }));
    if (!outcome.ok) return outcome;
    const sent = [parseBody(entry.body)].flat();
    if (outcome.rows.length === sent.length) return outcome;
    // Some rows already existed: an earlier attempt arrived but its answer was lost. Confirm
    // that every row is there before the entry is dropped.
    const check = new URL(`${restBase(entry.url)}/rest/v1/tasks`);
    check.searchParams.set('select', '*');
    check.searchParams.set('id', `in.(${sent.map((row) => row.id).join(',')})`);
    const verified = await readAnswer(await send(check.href, { method: 'GET', headers: { authorization: headers.authorization, apikey: headers.apikey } }));
    if (!verified.ok || verified.rows.length !== sent.length) throw new Error('Insert could not be verified');
    return verified;
  }

  async function sendUpdate(entry, headers, send) {
    const readUrl = new URL(entry.url);
    readUrl.searchParams.set('select', '*');
    const current = await readAnswer(await send(readUrl.href, { method: 'GET', headers: { authorization: headers.authorization, apikey: headers.apikey } }));
    if (!current.ok) return current;
    const fetched = current.rows;
    const patch = parseBody(entry.body);
    const before = new Map((entry.before ?? []).map((row) => [row.id, row]));
    const changedOnServer = fetched.some((row) => {
      const snapshot = before.get(row.id);
      return snapshot && Object.keys(patch).some((column) => column in snapshot
        && json(row[column]) !== json(snapshot[column]) && json(row[column]) !== json(patch[column]));
    });
    const at = Date.parse(entry.at ?? '');
    const localIsNewer = Boolean(entry.at) && fetched.length > 0
      && fetched.every((row) => Date.parse(row.updated_at ?? '') < at);
    if ((changedOnServer && !localIsNewer) || (fetched.length === 0 && before.size > 0)) {
      return { ok: false, status: 409, message: TEXT.conflictingEdit };
    }
    const rows = [];
    for (const row of fetched) {
      const target = new URL(`${restBase(entry.url)}/rest/v1/${tableOf(entry.url)}`);
      target.searchParams.set('id', `eq.${row.id}`);
      // Only the version that was judged is overwritten; a change in between makes this miss.
      if (row.updated_at != null) target.searchParams.set('updated_at', `eq.${row.updated_at}`);
      const outcome = await readAnswer(await send(target.href, { method: 'PATCH', headers, body: entry.body }));
      if (!outcome.ok) return outcome;
      if (outcome.rows.length === 0) return { ok: false, status: 409, message: TEXT.conflictingEdit };
      rows.push(...outcome.rows);
    }
    return { ok: true, status: 200, rows };
  }

  function setAside(userId, entry) {
    const journal = store.load(userId);
    journal.queue = journal.queue.filter((queued) => queued.id !== entry.id);
    journal.conflicts = [...(journal.conflicts ?? []), entry];
    saveJournal(userId, journal);
  }

  function confirm(userId, entry, returned) {
    const journal = store.load(userId);
    const rows = withoutSecret(returned);
    const ids = new Set(rows.map((row) => row.id));
    for (const cached of Object.keys(journal.reads).filter(isTaskAddress)) {
      const filters = parseFilters(cached);
      journal.reads[cached] = journal.reads[cached].filter((row) => !ids.has(row.id))
        .concat(rows.filter((row) => matchesParsed(row, filters)));
    }
    const bare = `${restBase(entry.url)}/rest/v1/tasks`;
    const bareRows = (journal.reads[bare] ?? []).filter((row) => !ids.has(row.id)).concat(rows);
    delete journal.reads[bare];
    journal.reads[bare] = bareRows;
    journal.queue = journal.queue.filter((queued) => queued.id !== entry.id);
    saveJournal(userId, journal, { readsChanged: true });
  }

  return {
    journalFetch, replayQueue, startPendingReplay, onSyncState, setSyncState, bindJournalUser, refreshPending,
    exportJournal, loadJournal, saveJournal, serverNow,
    getSyncState: () => syncState,
  };
}
