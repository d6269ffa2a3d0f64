// The web UI in Chromium against the local backend: sign-in, loading, offline writes and
// their replay, change feeds, reminders through the bridge, and account switches.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { bridgeStandIn, buildWeb, launchBrowser, removeDir, serveWeb } from './support/browser.mjs';
import { dateKey } from '../core/dates.js';

const harnessPath = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'backend', 'tests', 'support', 'backend.mjs');
const skip = existsSync(harnessPath) ? false : 'the local backend test harness (backend/tests/support/backend.mjs) is not in this tree';

let harness;
let backend;
let site;
let browser;
const TODAY = dateKey(new Date());
const SECOND = 1000;

before(async () => {
  if (skip) return;
  harness = await import(harnessPath);
  backend = await harness.startBackend();
  site = await serveWeb(await buildWeb({ url: backend.url, publishableKey: backend.publishableKey }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (site) await removeDir(site.dir);
  await backend?.stop();
});

let userCount = 0;
/** A new account with a client of its own, and a few rows to load. */
async function newUser(tasks = []) {
  userCount += 1;
  const email = `user${userCount}-${Date.now()}@example.test`;
  const session = await harness.signIn(backend, email);
  const db = harness.createClient(backend, session);
  for (const task of tasks) {
    const { error } = await db.from('tasks').insert({ status: 'open', due_date: TODAY, user_id: session.user.id, ...task });
    assert.equal(error, null, error?.message);
  }
  return { email, session, db, id: session.user.id };
}

const listTitles = (page) => page.locator('.task-list-row .task-title').allTextContents();
const statusText = (page) => page.locator('#syncStatus').textContent();
const authLink = (session) => `corvale://auth-callback#access_token=${session.access_token}&refresh_token=${session.refresh_token}&token_type=bearer&expires_in=3600`;

/** Opens the page in a desktop-like context (bridge stand-in) signed in through a deep link. */
async function openDesktopPage(user, context, label = 'main') {
  const ownContext = context ?? await browser.newContext();
  await ownContext.addInitScript(bridgeStandIn(label));
  const page = await ownContext.newPage();
  await page.goto(site.url, { timeout: 15 * SECOND });
  await page.locator('#authGate').waitFor({ state: 'visible', timeout: 10 * SECOND });
  await page.evaluate((link) => window.__NORVANE_BRIDGE__.dispatch('deep-link-urls', [link]), authLink(user.session));
  await page.locator('#authGate').waitFor({ state: 'hidden', timeout: 10 * SECOND });
  return { page, context: ownContext };
}

async function waitForRow(db, query, predicate, timeout = 15 * SECOND) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const { data } = await query(db.from('tasks'));
    if (data && predicate(data)) return data;
    if (Date.now() > deadline) assert.fail(`the database did not reach the expected state: ${JSON.stringify(data)}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

test('signing in through the sign-in page loads the user\'s tasks', { skip, timeout: 120 * SECOND }, async () => {
  const user = await newUser([{ title: 'Seeded for today', sort_order: 1 }, { title: '<img src=x onerror="window.injected=1">Another one', sort_order: 2 }]);
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(site.url, { timeout: 15 * SECOND });
  assert.equal(await page.locator('#authMessage').textContent(), 'Sign in to load your tasks, projects, contacts, opportunities and documents.');
  await page.locator('#loginBtn').click();
  const email = page.locator('input[type="email"], input[name="email"]').first();
  await email.waitFor({ timeout: 10 * SECOND });
  await email.fill(user.email);
  await page.locator('button, input[type="submit"]').first().click();
  await page.waitForURL((url) => url.href.startsWith(site.url), { timeout: 10 * SECOND });
  await page.locator('.task-list-row').first().waitFor({ timeout: 10 * SECOND });
  assert.deepEqual(await listTitles(page), ['Seeded for today', '<img src=x onerror="window.injected=1">Another one'], 'titles are shown as text');
  assert.equal(await page.evaluate(() => window.injected ?? null), null);
  assert.equal(await page.locator('#authGate').isVisible(), false);
  await page.waitForFunction(() => document.getElementById('syncStatus').textContent === 'Saved', null, { timeout: 10 * SECOND });
  // The first load stores the zone this device reports.
  const zone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC');
  const deadline = Date.now() + 10 * SECOND;
  let settings;
  do {
    ({ data: settings } = await user.db.from('user_settings').select('timezone,timezone_desktop').eq('user_id', user.id));
    if (settings?.length) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  } while (Date.now() < deadline);
  assert.deepEqual(settings, [{ timezone: zone, timezone_desktop: zone }]);
  await context.close();
});

test('in the desktop shell, sign-in opens the authorize address in the system browser', { skip, timeout: 120 * SECOND }, async () => {
  const context = await browser.newContext();
  await context.addInitScript(bridgeStandIn('main'));
  const page = await context.newPage();
  await page.goto(site.url, { timeout: 15 * SECOND });
  await page.locator('#loginBtn').click();
  await page.waitForFunction(() => window.__NORVANE_BRIDGE__.calls.some((c) => c.command === 'plugin:opener|open_url'), null, { timeout: 5 * SECOND });
  const { args } = await page.evaluate(() => window.__NORVANE_BRIDGE__.calls.find((c) => c.command === 'plugin:opener|open_url'));
  const opened = new URL(args.url);
  assert.equal(opened.origin + opened.pathname, `${backend.url}/auth/v1/authorize`);
  assert.equal(opened.searchParams.get('provider'), 'google');
  assert.equal(opened.searchParams.get('redirect_to'), 'corvale://auth-callback');
  assert.equal(page.url(), site.url, 'the page itself stays where it is');
  await context.close();
});

test('a task added offline shows at once, waits in every window and is saved after reconnecting', { skip, timeout: 120 * SECOND }, async () => {
  const user = await newUser();
  const { page, context } = await openDesktopPage(user);
  const second = await context.newPage();
  await second.goto(site.url, { timeout: 15 * SECOND });
  await second.locator('#authGate').waitFor({ state: 'hidden', timeout: 10 * SECOND });

  await context.setOffline(true);
  await page.locator('#quickAddInput').fill('Written offline');
  await page.locator('#quickAddInput').press('Enter');
  assert.deepEqual(await listTitles(page), ['Written offline']);
  const waiting = 'On this device · waiting to sync: 1';
  await page.waitForFunction((text) => document.getElementById('syncStatus').textContent === text, waiting, { timeout: 5 * SECOND });
  await second.waitForFunction((text) => document.getElementById('syncStatus').textContent === text, waiting, { timeout: 5 * SECOND });

  await context.setOffline(false);
  const rows = await waitForRow(user.db, (q) => q.select('id,title,user_id').eq('title', 'Written offline'), (data) => data.length === 1);
  assert.equal(rows[0].user_id, user.id);
  for (const view of [page, second]) {
    await view.waitForFunction(() => document.getElementById('syncStatus').textContent === 'Saved', null, { timeout: 10 * SECOND });
  }
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem(Object.keys(localStorage).find((k) => /^norvane-journal-v1:[^:]+$/.test(k)))).queue.length), 0);
  await context.close();
});

/** Whether the backend answers on its realtime endpoint (a WebSocket upgrade succeeds). */
function realtimeAvailable() {
  const address = `${backend.url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${backend.publishableKey}&vsn=1.0.0`;
  return new Promise((resolve) => {
    const socket = new WebSocket(address);
    const done = (value) => { clearTimeout(timer); socket.removeAllListeners(); socket.on('error', () => {}); socket.terminate(); resolve(value); };
    const timer = setTimeout(() => done(false), 3 * SECOND);
    socket.once('open', () => done(true));
    socket.once('error', () => done(false));
    socket.once('unexpected-response', () => done(false));
  });
}

test('changes made by another client reach the open page as exactly one reload', { skip, timeout: 120 * SECOND }, async (t) => {
  if (!(await realtimeAvailable())) {
    t.skip('the local backend does not offer its realtime endpoint (/realtime/v1/websocket) yet');
    return;
  }
  const user = await newUser([{ title: 'Before' }]);
  const { page, context } = await openDesktopPage(user);
  await page.locator('.task-list-row').first().waitFor({ timeout: 10 * SECOND });
  // Let the start-up loads and the channel join settle before counting.
  await new Promise((resolve) => setTimeout(resolve, 2 * SECOND));
  const reloads = [];
  page.on('request', (request) => {
    if (request.method() === 'GET' && /\/rest\/v1\/tasks\?/.test(request.url()) && request.url().includes('due_date=gte.')) reloads.push(request.url());
  });
  // A burst of separate changes, as another device saving several edits.
  const answers = await Promise.all(Array.from({ length: 10 }, (_, index) => user.db.from('tasks')
    .insert({ title: `From elsewhere ${index}`, status: 'open', due_date: TODAY, user_id: user.id })));
  assert.deepEqual(answers.map((answer) => answer.error), Array(10).fill(null));
  await page.waitForFunction(() => document.querySelectorAll('.task-list-row').length === 11, null, { timeout: 10 * SECOND });
  await new Promise((resolve) => setTimeout(resolve, 2 * SECOND));
  assert.equal(reloads.length, 1);
  await context.close();
});

test('a change made while the realtime connection was down is loaded when the feed joins again', { skip, timeout: 120 * SECOND }, async (t) => {
  if (!(await realtimeAvailable())) {
    t.skip('the local backend does not offer its realtime endpoint (/realtime/v1/websocket) yet');
    return;
  }
  const user = await newUser([{ title: 'Before the drop' }]);
  const context = await browser.newContext();
  const sockets = [];
  // Pass the realtime connection through, keeping a handle to drop it.
  await context.routeWebSocket(/\/realtime\/v1\/websocket/, (socket) => {
    socket.connectToServer();
    sockets.push(socket);
  });
  const { page } = await openDesktopPage(user, context);
  await page.locator('.task-list-row').first().waitFor({ timeout: 10 * SECOND });
  await new Promise((resolve) => setTimeout(resolve, 2 * SECOND));
  const joined = sockets.length;
  assert.ok(joined >= 1);
  await sockets.at(-1).close({ code: 4000, reason: 'connection lost' });
  // Made before the client reconnects: realtime never delivers it.
  const { error } = await user.db.from('tasks').insert({ title: 'Made during the drop', status: 'open', due_date: TODAY, user_id: user.id });
  assert.equal(error, null);
  await page.locator('.task-list-row', { hasText: 'Made during the drop' }).waitFor({ timeout: 20 * SECOND });
  assert.ok(sockets.length > joined, 'the client connected again');
  await context.close();
});

test('reload triggers in a burst cause one reload after the burst', { skip, timeout: 120 * SECOND }, async () => {
  const user = await newUser([{ title: 'Steady' }]);
  const { page, context } = await openDesktopPage(user);
  await page.locator('.task-list-row').first().waitFor({ timeout: 10 * SECOND });
  await new Promise((resolve) => setTimeout(resolve, 2 * SECOND));
  const reloads = [];
  page.on('request', (request) => {
    if (request.method() === 'GET' && request.url().includes('/rest/v1/tasks?') && request.url().includes('due_date=gte.')) reloads.push(Date.now());
  });
  const lastTrigger = await page.evaluate(async () => {
    window.dispatchEvent(new Event('norvane-synced'));
    await new Promise((resolve) => setTimeout(resolve, 100));
    window.dispatchEvent(new Event('norvane-synced'));
    return Date.now();
  });
  await new Promise((resolve) => setTimeout(resolve, 2 * SECOND));
  assert.equal(reloads.length, 1);
  assert.ok(reloads[0] - lastTrigger >= 550, `the reload waited for the quiet spell (${reloads[0] - lastTrigger} ms)`);
  await context.close();
});

test('signing out asks first, shows the sign-in screen and stops following changes', { skip, timeout: 120 * SECOND }, async () => {
  const user = await newUser([{ title: 'Mine' }]);
  const { page, context } = await openDesktopPage(user);
  await page.locator('.task-list-row').first().waitFor({ timeout: 10 * SECOND });
  const questions = [];
  page.on('dialog', (dialog) => { questions.push(dialog.message()); dialog.accept(); });
  await page.locator('#signOutBtn').click();
  await page.locator('#authGate').waitFor({ state: 'visible', timeout: 10 * SECOND });
  assert.deepEqual(questions, ['Sign out?']);
  assert.equal(await page.locator('#authMessage').textContent(), 'Sign in to load your tasks, projects, contacts, opportunities and documents.');
  const reads = [];
  page.on('request', (request) => { if (request.url().includes('/rest/v1/')) reads.push(request.url()); });
  await user.db.from('tasks').insert({ title: 'After sign-out', status: 'open', due_date: TODAY, user_id: user.id });
  await new Promise((resolve) => setTimeout(resolve, 2 * SECOND));
  assert.deepEqual(reads, []);
  await context.close();
});

test('a task changed in another window moves to its new day without a reload', { skip, timeout: 120 * SECOND }, async () => {
  const user = await newUser([{ title: 'Movable' }]);
  const { page, context } = await openDesktopPage(user);
  const row = page.locator('.task-list-row', { hasText: 'Movable' });
  await row.waitFor({ timeout: 10 * SECOND });
  const taskId = await row.getAttribute('data-id');
  const reads = [];
  page.on('request', (request) => { if (request.url().includes('/rest/v1/')) reads.push(request.url()); });
  const tomorrow = dateKey(new Date(Date.now() + 86_400_000));
  await page.evaluate(([id, day]) => window.__NORVANE_BRIDGE__.dispatch('task-changed', { id, patch: { due_date: day, title: 'Moved' } }), [taskId, tomorrow]);
  await page.locator(`.task-day[data-day="${tomorrow}"] .task-list-row`, { hasText: 'Moved' }).waitFor({ timeout: 5 * SECOND });
  assert.equal(await page.locator(`.task-day[data-day="${TODAY}"]`).count(), 0);
  await page.evaluate(() => window.__NORVANE_BRIDGE__.dispatch('task-changed', { id: 'not-held-here', patch: { title: 'x' } }));
  await page.evaluate((id) => window.__NORVANE_BRIDGE__.dispatch('task-deleted', { id }), taskId);
  await page.waitForFunction(() => document.querySelectorAll('.task-list-row').length === 0, null, { timeout: 5 * SECOND });
  assert.deepEqual(reads, [], 'nothing was fetched');
  await context.close();
});

test('the task window ignores shortcuts and raises no reminders; the main window follows them', { skip, timeout: 120 * SECOND }, async () => {
  const startsSoon = new Date(Date.now() + 10 * 60 * SECOND).toISOString();
  const user = await newUser([{ title: 'Due soon', reminder_at: startsSoon }]);
  const pages = {};
  for (const label of ['task', 'main']) {
    pages[label] = (await openDesktopPage(user, undefined, label)).page;
    await pages[label].locator('.task-list-row').first().waitFor({ timeout: 10 * SECOND });
    await pages[label].evaluate(() => window.__NORVANE_BRIDGE__.dispatch('shortcut:quick-add', null));
  }
  const focused = (page) => page.evaluate(() => document.activeElement?.id ?? null);
  await pages.main.waitForFunction(() => document.activeElement?.id === 'quickAddInput', null, { timeout: 5 * SECOND });
  assert.notEqual(await focused(pages.task), 'quickAddInput');
  await pages.main.waitForFunction(() => window.__NORVANE_BRIDGE__.calls.some((c) => c.command === 'show_task_reminder'), null, { timeout: 30 * SECOND });
  assert.equal(await pages.task.evaluate(() => window.__NORVANE_BRIDGE__.calls.filter((c) => c.command === 'show_task_reminder').length), 0);
  for (const page of Object.values(pages)) await page.context().close();
});

test('a due reminder is raised once through the shell; "Postpone" snoozes it and "Done" completes the task', { skip, timeout: 120 * SECOND }, async () => {
  const startsSoon = new Date(Date.now() + 10 * 60 * SECOND).toISOString();
  const user = await newUser([{ title: 'Dentist', reminder_at: startsSoon, reminder_offset_minutes: 15 }]);
  const { page, context } = await openDesktopPage(user);
  const reminderCalls = () => page.evaluate(() => window.__NORVANE_BRIDGE__.calls.filter((call) => call.command === 'show_task_reminder'));
  await page.waitForFunction(() => window.__NORVANE_BRIDGE__.calls.some((call) => call.command === 'show_task_reminder'), null, { timeout: 30 * SECOND });
  const [call] = await reminderCalls();
  const start = new Date(startsSoon);
  const hhmm = `${String(start.getHours()).padStart(2, '0')}:${String(start.getMinutes()).padStart(2, '0')}`;
  assert.equal(call.args.title, 'Dentist');
  assert.equal(call.args.body, hhmm);

  await page.reload({ timeout: 15 * SECOND });
  await page.locator('.task-list-row').first().waitFor({ timeout: 10 * SECOND });
  await new Promise((resolve) => setTimeout(resolve, 22 * SECOND));
  assert.equal((await reminderCalls()).length, 0, 'the reloaded page does not raise it again');

  await page.evaluate((taskId) => window.__NORVANE_BRIDGE__.dispatch('reminder-postponed', { taskId, option: '1d' }), call.args.taskId);
  const nextDay = new Date(start);
  nextDay.setDate(nextDay.getDate() + 1);
  await waitForRow(user.db, (q) => q.select('notification_snoozed_until').eq('id', call.args.taskId),
    (data) => Date.parse(data[0]?.notification_snoozed_until) === nextDay.getTime());

  await page.evaluate((taskId) => window.__NORVANE_BRIDGE__.dispatch('reminder-done', { taskId }), call.args.taskId);
  await waitForRow(user.db, (q) => q.select('status').eq('id', call.args.taskId), (data) => data[0]?.status === 'done');
  await page.locator('.task-list-row.is-done').waitFor({ timeout: 5 * SECOND });
  const emitted = await page.evaluate(() => window.__NORVANE_BRIDGE__.calls.filter((c) => c.command === 'plugin:event|emit').map((c) => c.args));
  assert.deepEqual(emitted, [{ event: 'task-changed', payload: { id: call.args.taskId, patch: { status: 'done' } } }]);
  await context.close();
});

test('switching accounts empties the store before the new user\'s data loads', { skip, timeout: 120 * SECOND }, async () => {
  const first = await newUser([{ title: 'First user task' }]);
  const second = await newUser([{ title: 'Second user task' }]);
  const { page, context } = await openDesktopPage(first);
  await page.locator('.task-list-row', { hasText: 'First user task' }).waitFor({ timeout: 10 * SECOND });

  // Links without both tokens change nothing.
  for (const link of ['corvale://auth-callback', `corvale://auth-callback#access_token=${second.session.access_token}`]) {
    await page.evaluate((address) => window.__NORVANE_BRIDGE__.dispatch('deep-link-urls', [address]), link);
  }
  await page.waitForTimeout(500);
  assert.deepEqual(await listTitles(page), ['First user task']);
  assert.equal(await page.evaluate(() => window.__NORVANE_BRIDGE__.calls.filter((c) => c.command === 'show_quick_add_window_command').length), 1);

  let releaseReads;
  const held = new Promise((resolve) => { releaseReads = resolve; });
  await page.route((url) => url.pathname.endsWith('/rest/v1/tasks'), async (route) => {
    if ((route.request().headers().authorization ?? '').includes(second.session.access_token)) await held;
    await route.continue();
  });
  await page.evaluate((link) => window.__NORVANE_BRIDGE__.dispatch('deep-link-urls', [link]), authLink(second.session));
  await page.waitForFunction(() => document.querySelectorAll('.task-list-row').length === 0, null, { timeout: 10 * SECOND });
  releaseReads();
  await page.locator('.task-list-row', { hasText: 'Second user task' }).waitFor({ timeout: 10 * SECOND });
  assert.deepEqual(await listTitles(page), ['Second user task']);
  const opened = await page.evaluate(() => window.__NORVANE_BRIDGE__.calls.filter((c) => c.command === 'show_quick_add_window_command').length);
  assert.equal(opened, 2, 'each completed sign-in shows the main window');
  await context.close();
});
