// Small stand-ins for the journal's surroundings in node: web storage kept in a map, a lock
// service that serialises callers of one name, and a recording network in front of an
// in-memory tasks table that answers the way the REST gateway does.
import { matchesFilters, tableOf } from '../../data/filters.js';

export function memoryStorage() {
  const items = new Map();
  return {
    items,
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => { items.set(key, String(value)); },
    removeItem: (key) => { items.delete(key); },
  };
}

export function memoryLocks() {
  const tails = new Map();
  return {
    request(name, step) {
      const previous = tails.get(name) ?? Promise.resolve();
      const run = previous.then(() => step());
      tails.set(name, run.catch(() => {}));
      return run;
    },
  };
}

export function tokenFor(sub) {
  const encode = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  return `${encode({ alg: 'HS256' })}.${encode({ sub, role: 'authenticated' })}.signature`;
}

let counter = 0;
export const sequentialId = () => `00000000-0000-4000-8000-${String(++counter).padStart(12, '0')}`;

/**
 * An in-memory backend for the tasks table. `offline` makes every call fail like a dropped
 * connection; `loseAnswers` applies a write but loses its answer; `failWith` answers a status.
 */
export function fakeBackend({ clock = () => Date.now() } = {}) {
  const server = {
    rows: new Map(),
    requests: [],
    offline: false,
    loseAnswers: 0,
    failWith: null,
    clock,
  };
  const stamp = () => new Date(server.clock()).toISOString();
  const answer = (status, body) => new Response(body === undefined ? '' : JSON.stringify(body), {
    status, headers: { 'Content-Type': 'application/json', date: new Date(server.clock()).toUTCString() },
  });

  server.network = async (address, options = {}) => {
    const method = (options.method ?? 'GET').toUpperCase();
    const headers = new Headers(options.headers);
    server.requests.push({ method, address, body: options.body, headers });
    if (server.offline) throw new TypeError('fetch failed');
    if (server.failWith) return answer(server.failWith, { message: 'refused' });
    const url = new URL(address);
    if (tableOf(address) !== 'tasks') return answer(200, []);
    const owner = JSON.parse(Buffer.from(headers.get('authorization').split('.')[1], 'base64url')).sub;
    const visible = [...server.rows.values()].filter((row) => row.user_id === owner && matchesFilters(row, address));
    let result;
    if (method === 'GET') {
      const select = url.searchParams.get('select');
      const columns = select && select !== '*' ? select.split(',') : null;
      result = columns ? visible.map((row) => Object.fromEntries(columns.map((column) => [column, row[column]]))) : visible;
    } else if (method === 'POST') {
      const sent = [JSON.parse(options.body)].flat();
      result = [];
      for (const row of sent) {
        if (server.rows.has(row.id)) continue;
        const stored = { ...row, updated_at: stamp() };
        server.rows.set(row.id, stored);
        result.push(stored);
      }
      if (url.searchParams.get('on_conflict') !== 'id' && result.length !== sent.length) return answer(409, { code: '23505' });
    } else if (method === 'PATCH') {
      const patch = JSON.parse(options.body);
      result = visible.map((row) => {
        const changed = { ...row, ...patch, updated_at: stamp() };
        server.rows.set(row.id, changed);
        return changed;
      });
    }
    if (server.loseAnswers > 0 && method !== 'GET') {
      server.loseAnswers -= 1;
      server.onLostAnswer?.();
      throw new TypeError('fetch failed');
    }
    return answer(200, result);
  };
  server.put = (row) => server.rows.set(row.id, { updated_at: stamp(), ...row });
  return server;
}
