// Start-up: restore the session, open the user's journal, load the store, subscribe the
// feeds, and route every native and page event to its handler.
import { DATE_CHECK_MS, JOURNAL_KEY_PREFIX, REMINDER_TICK_MS, TEXT } from '../data/constants.js';
import { backendClient, hasBackendConfig, journal } from '../data/backend.js';
import { subscribeDbChanges, subscribeTeamFeed, unsubscribeDbChanges } from '../data/feeds.js';
import { invoke, isDesktopHost, isTaskWindow, listen, startingDeepLinks } from './bridge.js';
import { broadcastTaskChanged } from './broadcast.js';
import { dateKey } from './dates.js';
import { loadFocusPrefs } from './focus-prefs.js';
import { withLoadingBar } from './loading.js';
import { cancelScheduledReload, loadAll, reloadAll, scheduleReload } from './loaders.js';
import { createReminders } from './reminders.js';
import { handleAuthRedirect } from './session.js';
import { applyTaskChanged, applyTaskDeleted, clearStore, onClearStore, store } from './store.js';
import { ui } from './ui.js';

/** The task named in the page address fragment ("#taskId=…"), or null. */
export function requestedTaskId(hash = window.location.hash) {
  return new URLSearchParams(hash.replace(/^#/, '')).get('taskId');
}

const updateTask = (id, patch) => backendClient.from('tasks').update(patch).eq('id', id);

export const reminders = createReminders({
  storage: window.localStorage,
  invoke,
  updateTask,
  broadcastTaskChanged,
  renderTasks: () => ui.renderTasks(),
  withLoadingBar,
  alert: (message) => ui.alert(message),
});

function subscribeFeeds() {
  subscribeDbChanges(store.currentUserId, { onChange: scheduleReload, cancel: cancelScheduledReload });
  subscribeTeamFeed(store.currentUserId);
}

async function showSignedIn() {
  ui.hideAuthGate();
  subscribeFeeds();
  await loadAll();
  await ui.fitDayCount();
  ui.applyChrome();
  ui.renderActiveTab();
  ui.refitPadding();
}

/** Runs at once with the current session and after every sign-in, sign-out, refresh and user update. */
async function handleAuthChange(session) {
  const userId = session?.user?.id ?? null;
  if (userId !== store.currentUserId) {
    clearStore();
    ui.renderActiveTab();
  }
  store.currentUserId = userId;
  journal.bindJournalUser(userId);
  loadFocusPrefs();
  if (userId) {
    await showSignedIn();
  } else {
    unsubscribeDbChanges(cancelScheduledReload);
    subscribeTeamFeed(null);
    ui.showAuthGate(TEXT.signInPrompt);
  }
}

function routeNativeEvents() {
  if (!isDesktopHost) return;
  const deepLinks = (links) => { for (const link of [links].flat()) handleAuthRedirect(link); };
  listen('deep-link://new-url', deepLinks);
  listen('deep-link-urls', deepLinks);
  const shortcut = (then) => (payload) => {
    if (isTaskWindow) return;
    ui.showTasksTab();
    then(payload);
  };
  listen('shortcut:quick-add', shortcut(() => ui.focusQuickAdd()));
  listen('shortcut:screenshot', shortcut(() => ui.captureScreenshotText()));
  listen('shortcut:dictate', shortcut(() => ui.startDictation()));
  listen('shortcut:client-ocr', shortcut(() => ui.captureContact()));
  listen('shortcut:quick-capture', (text) => { if (!isTaskWindow) ui.createTaskFromText(String(text ?? '')); });
  listen('task-changed', (payload) => {
    if (payload && applyTaskChanged(payload.id, payload.patch ?? {})) ui.renderTasks();
  });
  listen('task-deleted', (payload) => {
    if (payload && applyTaskDeleted(payload.id)) ui.renderTasks();
  });
  listen('reminder-postponed', (payload) => reminders.postponeReminder(payload?.taskId, payload?.option));
  listen('reminder-done', (payload) => reminders.completeFromReminder(payload?.taskId));
  listen('chat-message-clicked', (payload) => ui.openConversation(payload?.teamMemberId));
}

function routePageEvents() {
  window.addEventListener('online', () => {
    journal.setSyncState({ online: true });
    journal.replayQueue();
  });
  window.addEventListener('offline', () => journal.setSyncState({ online: false }));
  window.addEventListener('storage', (event) => {
    if (event.key === JOURNAL_KEY_PREFIX + store.currentUserId) journal.refreshPending();
  });
  window.addEventListener('norvane-synced', () => { if (store.currentUserId) scheduleReload(); });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible' || !store.currentUserId) return;
    subscribeFeeds();
    reloadAll();
  });
  window.addEventListener('hashchange', () => {
    const taskId = requestedTaskId();
    if (taskId) ui.openTaskInWindow(taskId);
  });
  window.addEventListener('resize', () => { ui.fitDayCount(); ui.refitPadding(); });
}

function startTimers() {
  if (!isTaskWindow) setInterval(() => reminders.desktopReminderTick(), REMINDER_TICK_MS);
  let today = dateKey(new Date());
  setInterval(() => {
    const now = dateKey(new Date());
    if (now === today) return;
    today = now;
    reloadAll();
  }, DATE_CHECK_MS);
}

/** Registers the handlers and timers of the page; runs once, before boot. */
export function wirePage() {
  onClearStore(() => { ui.hideUndoNotice(); ui.closeEditor(); });
  routeNativeEvents();
  routePageEvents();
  startTimers();
}

export async function boot() {
  if (!hasBackendConfig) {
    ui.showAuthGate(TEXT.envMissing);
    return;
  }
  const { data } = await backendClient.auth.getSession();
  store.currentUserId = data.session?.user?.id ?? null;
  journal.bindJournalUser(store.currentUserId);
  loadFocusPrefs();
  // The client calls back while holding its session lock: leave it before touching the client.
  backendClient.auth.onAuthStateChange((_event, session) => { setTimeout(() => handleAuthChange(session), 0); });
  for (const link of await startingDeepLinks()) handleAuthRedirect(link);
  if (!store.currentUserId) {
    ui.showAuthGate(TEXT.signInPrompt);
    return;
  }
  await showSignedIn();
  const taskId = requestedTaskId();
  if (taskId) await ui.openTaskInWindow(taskId);
}
