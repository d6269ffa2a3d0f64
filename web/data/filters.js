// PostgREST filter semantics the journal needs to answer reads locally: which rows a read
// address selects, and the rows it would return with the waiting writes applied.
import { JOURNALED_TABLE } from './constants.js';

/** Parameters that shape a read rather than filter rows. */
const NON_FILTER_PARAMS = new Set(['select', 'order', 'limit', 'offset', 'on_conflict']);

const collator = new Intl.Collator();

/** The table of a REST address: the last segment of its path ("…/rest/v1/tasks?x" → "tasks"). */
export function tableOf(address) {
  const path = new URL(address).pathname;
  return path.slice(path.lastIndexOf('/') + 1);
}

/** A value's text for comparisons: booleans as "true"/"false", missing as null. */
function textOf(value) {
  if (value === null || value === undefined) return null;
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/**
 * The filters of an address as [column, operator, operand] triples.
 *   "status=eq.open" → ["status", "eq", "open"]; "reminder_at=not.is.null" → [.., "not", "is.null"]
 */
export function parseFilters(address) {
  const filters = [];
  for (const [column, value] of new URL(address).searchParams) {
    if (NON_FILTER_PARAMS.has(column)) continue;
    const dot = value.indexOf('.');
    if (dot < 0) continue;
    filters.push([column, value.slice(0, dot), value.slice(dot + 1)]);
  }
  return filters;
}

const never = () => false;

/**
 * A filter as a test that says whether a row fails it, with its operand prepared once, so
 * that filtering a large cache does not re-read the operator and operand for every row.
 */
function compileFilter([column, operator, operand]) {
  const text = (row) => textOf(row[column]);
  switch (operator) {
    case 'eq': return (row) => text(row) !== operand;
    case 'neq': return (row) => text(row) === operand;
    case 'is': return operand === 'null' ? (row) => text(row) !== null : never;
    case 'not': return operand === 'is.null' ? (row) => text(row) === null : never;
    case 'gte': return (row) => { const value = text(row); return value === null || value < operand; };
    case 'lte': return (row) => { const value = text(row); return value === null || value > operand; };
    case 'gt': return (row) => { const value = text(row); return value === null || value <= operand; };
    case 'lt': return (row) => { const value = text(row); return value === null || value >= operand; };
    case 'in': {
      if (!operand.startsWith('(') || !operand.endsWith(')')) return never;
      const items = new Set(operand.slice(1, -1).split(','));
      return (row) => !items.has(text(row));
    }
    case 'ilike': {
      const needle = operand.replaceAll('%', '').toLowerCase();
      return (row) => !(text(row) ?? '').toLowerCase().includes(needle);
    }
    // "or" groups and unknown operators are left to the server.
    default: return never;
  }
}

// The tests of each parsed filter list, made on its first use.
const compiledFilters = new WeakMap();
function testsOf(filters) {
  let tests = compiledFilters.get(filters);
  if (!tests) {
    tests = filters.map(compileFilter);
    compiledFilters.set(filters, tests);
  }
  return tests;
}

function passes(row, tests) {
  for (const fails of tests) if (fails(row)) return false;
  return true;
}

/** Whether a row satisfies parsed filters. */
export function matchesParsed(row, filters) {
  return passes(row, testsOf(filters));
}

/** Whether a row satisfies every filter of a read or write address. */
export function matchesFilters(row, address) {
  return matchesParsed(row, parseFilters(address));
}

/** The id a filter list pins the rows to ("id=eq.X"), so a write need not test every row. */
function pinnedId(filters) {
  const filter = filters.find(([column, operator]) => column === 'id' && operator === 'eq');
  return filter ? filter[2] : null;
}

function compareValues(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(textOf(a) ?? '', textOf(b) ?? '');
}

/** Sorts rows by an order parameter ("sort_order.asc,created_at.asc"); ties keep their order. */
export function sortRows(rows, order) {
  const terms = order.split(',').map((term) => {
    const [column, direction] = term.split('.');
    return { column, sign: direction === 'desc' ? -1 : 1 };
  });
  return rows.sort((left, right) => {
    for (const { column, sign } of terms) {
      const difference = compareValues(left[column], right[column]);
      if (difference !== 0) return sign * difference;
    }
    return 0;
  });
}

function parseBody(body) {
  try {
    return JSON.parse(body || '{}');
  } catch {
    return {};
  }
}

/**
 * The rows a read would return if the waiting writes had already been applied: every cached
 * read of the table merged by row identity, the queue applied oldest first, then the read's
 * own filters, order and limit. Cached rows are shared, never changed: a merge or a queued
 * edit makes a new row object.
 */
export function localView(journal, address) {
  const table = tableOf(address);
  const params = new URL(address).searchParams;
  const filters = parseFilters(address);
  // A read of one id need not gather every other row.
  const only = pinnedId(filters);
  const rows = only === null ? appliedRows(journal, table) : appliedRow(journal, table, only);
  const tests = testsOf(filters);
  const result = [];
  for (const row of rows.values()) if (passes(row, tests)) result.push(row);
  if (params.has('order')) sortRows(result, params.get('order'));
  const limit = Number(params.get('limit'));
  if (limit > 0 && result.length > limit) result.length = limit;
  return result;
}

// Tables of the addresses seen, so that walking the cache does not parse every address again.
const tables = new Map();
function cachedTableOf(address) {
  let table = tables.get(address);
  if (table === undefined) {
    table = tableOf(address);
    if (tables.size > 1000) tables.clear();
    tables.set(address, table);
  }
  return table;
}

/** Every cached row of a table (or only the one with the given id), merged by row identity. */
function mergeReads(reads, table, only = null) {
  const rows = new Map();
  for (const [cachedAddress, cachedRows] of Object.entries(reads)) {
    if (cachedTableOf(cachedAddress) !== table) continue;
    for (const row of cachedRows) {
      const key = row.id ?? row.user_id;
      if (only !== null && key !== only) continue;
      const known = rows.get(key);
      rows.set(key, known ? { ...known, ...row } : row);
    }
  }
  return rows;
}

// The merge of the last stored read cache, per table: a stored cache is known by its version
// and changes only under a new one, so reads between two changes share one merge.
let mergedMemo = { reads: null, version: null, byTable: new Map() };
function mergedReads(journal, table) {
  const reads = journal.reads ?? {};
  const version = journal.readsVersion ?? null;
  if (version === null) return mergeReads(reads, table);
  if (mergedMemo.reads !== reads || mergedMemo.version !== version) mergedMemo = { reads, version, byTable: new Map() };
  if (!mergedMemo.byTable.has(table)) mergedMemo.byTable.set(table, mergeReads(reads, table));
  return mergedMemo.byTable.get(table);
}

/**
 * The merged cached row of one id. A stored cache is merged once and then looked up by id, so
 * an edit queued against a large cache does not walk every cached row.
 */
function mergedRow(journal, table, id) {
  if ((journal.readsVersion ?? null) === null) return mergeReads(journal.reads ?? {}, table, id);
  const merged = mergedReads(journal, table);
  return merged.has(id) ? new Map([[id, merged.get(id)]]) : new Map();
}

// The rows of the last table viewed with the queue applied. Queued entries never change, so
// the same cache version and the same entries give the same rows; a queue that only grew
// since needs just its new entries applied.
let appliedMemo = null;
function appliedRows(journal, table) {
  const queue = journal.queue ?? [];
  const version = journal.readsVersion ?? null;
  const memo = appliedMemo;
  let rows;
  let from = 0;
  if (version !== null && memo && memo.reads === journal.reads && memo.version === version && memo.table === table
    && memo.entries.length <= queue.length && memo.entries.every((entry, index) => entry === queue[index])) {
    if (memo.entries.length === queue.length) return memo.rows;
    rows = new Map(memo.rows);
    from = memo.entries.length;
  } else {
    rows = new Map(mergedReads(journal, table));
  }
  for (let index = from; index < queue.length; index += 1) {
    const parsed = parsedEntry(queue[index]);
    if (parsed.table === table) applyEntry(rows, queue[index].method, parsed, null);
  }
  if (version !== null) appliedMemo = { reads: journal.reads, version, table, entries: [...queue], rows };
  return rows;
}

/** The one row of an id with the queue applied (an empty map when there is none). */
function appliedRow(journal, table, id) {
  const rows = mergedRow(journal, table, id);
  for (const entry of journal.queue ?? []) {
    const parsed = parsedEntry(entry);
    if (parsed.table === table) applyEntry(rows, entry.method, parsed, id);
  }
  return rows;
}

// Queued entries never change once written, so each is parsed once per page.
const parsedEntries = new WeakMap();
function parsedEntry(entry) {
  let parsed = parsedEntries.get(entry);
  if (!parsed) {
    const filters = parseFilters(entry.url);
    parsed = { table: tableOf(entry.url), filters, id: pinnedId(filters), body: parseBody(entry.body) };
    parsedEntries.set(entry, parsed);
  }
  return parsed;
}

function applyEntry(rows, method, { filters, id, body }, only) {
  if (method === 'POST') {
    for (const row of Array.isArray(body) ? body : [body]) {
      if (only !== null && row.id !== only) continue;
      const known = rows.get(row.id);
      rows.set(row.id, known ? { ...known, ...row } : row);
    }
    return;
  }
  const candidates = id === null ? [...rows.keys()] : rows.has(id) ? [id] : [];
  for (const key of candidates) {
    const row = rows.get(key);
    if (matchesParsed(row, filters)) rows.set(key, { ...row, ...body });
  }
}

/** Whether an address is a journaled task request. */
export function isTaskAddress(address) {
  return tableOf(address) === JOURNALED_TABLE;
}
