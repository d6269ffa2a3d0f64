import { test } from 'node:test';
import assert from 'node:assert/strict';
import { localView, matchesFilters } from '../data/filters.js';

const base = 'https://project.example/rest/v1/tasks';
const row = {
  id: 'a', status: 'open', due_date: '2026-05-10', inbox: false, deleted_at: null, title: 'Call Anna',
  reminder_at: '2026-05-10T08:00:00.000Z', sort_order: 3,
};

test('each filter operator decides like the server does', () => {
  const cases = [
    ['status=eq.open', true], ['status=eq.done', false],
    ['status=neq.done', true], ['status=neq.open', false],
    ['inbox=eq.false', true], ['inbox=eq.true', false],
    ['deleted_at=is.null', true], ['reminder_at=is.null', false],
    ['reminder_at=not.is.null', true], ['deleted_at=not.is.null', false], ['missing=not.is.null', false],
    ['due_date=gte.2026-05-10', true], ['due_date=gte.2026-05-11', false], ['deleted_at=gte.2000-01-01', false],
    ['due_date=lte.2026-05-10', true], ['due_date=lte.2026-05-09', false], ['deleted_at=lte.2999-01-01', false],
    ['due_date=gt.2026-05-09', true], ['due_date=gt.2026-05-10', false],
    ['due_date=lt.2026-05-11', true], ['due_date=lt.2026-05-10', false],
    ['id=in.(b,a,c)', true], ['id=in.(b,c)', false], ['id=in.b,c', true],
    ['title=ilike.%ANNA%', true], ['title=ilike.%bob%', false], ['missing=ilike.%%', true],
    ['or=(status.eq.done,inbox.eq.true)', true], ['status=like.x*', true],
    ['select=id,title&order=due_date.asc&limit=1&offset=0&on_conflict=id', true],
    ['user_id=eq.u1', false],
    ['status=eq.open&due_date=eq.2026-05-10', true], ['status=eq.open&due_date=eq.2026-05-11', false],
  ];
  for (const [query, expected] of cases) {
    assert.equal(matchesFilters(row, `${base}?${query}`), expected, query);
  }
});

test('percent-encoded parameters are compared decoded', () => {
  const params = new URLSearchParams({ title: 'ilike.%call a%', id: 'in.(a,b)' });
  assert.equal(matchesFilters(row, `${base}?${params}`), true);
});

function journal(reads, queue = []) {
  return { reads, queue };
}

test('the local view merges cached reads by id, later reads on top, then applies the queue in order', () => {
  const j = journal({
    [`${base}?select=id,title&due_date=eq.2026-05-10`]: [{ id: 'a', title: 'old' }, { id: 'b', title: 'B' }],
    [`${base}?select=*&inbox=eq.true`]: [{ id: 'a', title: 'newer', status: 'open' }],
    'https://project.example/rest/v1/projects?select=*': [{ id: 'a', name: 'a project, not a task' }],
  }, [
    { url: `${base}?id=eq.a`, method: 'PATCH', body: '{"status":"done"}', before: [] },
    { url: base, method: 'POST', body: '[{"id":"c","title":"C"},{"id":"d","title":"D"}]', before: [] },
    { url: `${base}?id=eq.c`, method: 'PATCH', body: '{"title":"C2"}', before: [] },
    { url: `${base}?title=eq.B`, method: 'PATCH', body: '{"status":"done"}', before: [] },
    { url: 'https://project.example/rest/v1/projects', method: 'POST', body: '{"id":"e"}', before: [] },
  ]);
  assert.deepEqual(localView(j, `${base}?select=*`), [
    { id: 'a', title: 'newer', status: 'done' },
    { id: 'b', title: 'B', status: 'done' },
    { id: 'c', title: 'C2' },
    { id: 'd', title: 'D' },
  ]);
  assert.deepEqual(localView(j, `${base}?status=eq.done`).map((r) => r.id), ['a', 'b']);
});

test('a row without an id is keyed by its owner', () => {
  const j = journal({ [`${base}?select=x`]: [{ user_id: 'u', x: 1 }], [`${base}?select=y`]: [{ user_id: 'u', y: 2 }] });
  assert.deepEqual(localView(j, base), [{ user_id: 'u', x: 1, y: 2 }]);
});

test('order terms sort numbers numerically, text by locale, desc reversed, ties stable; limit cuts', () => {
  const rows = [
    { id: '1', sort_order: 10, created_at: 'b', title: 'é' },
    { id: '2', sort_order: 9, created_at: 'a', title: 'z' },
    { id: '3', sort_order: 10, created_at: 'a', title: 'e' },
    { id: '4', sort_order: 9, created_at: 'a', title: 'f' },
    { id: '5', created_at: 'c', title: 'a' },
  ];
  const j = journal({ [base]: rows });
  const ids = (query) => localView(j, `${base}?${query}`).map((r) => r.id);
  assert.deepEqual(ids('order=sort_order.asc,created_at.asc'), ['5', '2', '4', '3', '1']);
  assert.deepEqual(ids('order=sort_order.desc,created_at.desc'), ['1', '3', '2', '4', '5']);
  assert.deepEqual(ids('order=title.asc'), ['5', '3', '1', '4', '2']);
  assert.deepEqual(ids('order=sort_order.asc&limit=2'), ['5', '2']);
  assert.deepEqual(ids('limit=0'), ['1', '2', '3', '4', '5']);
});
