// Fills the store from the backend: one loader per collection, the full load, and the
// guarded and debounced reloads. Loaders never throw; each reports its failure its own way.
import { RELOAD_DEBOUNCE_MS, TASK_COLUMNS, TASK_WINDOW_DAYS } from '../data/constants.js';
import { backendClient as db } from '../data/backend.js';
import { dateKey, dayFromToday } from './dates.js';
import { saveFocusPrefs } from './focus-prefs.js';
import { withLoadingBar } from './loading.js';
import { rebuildEntityIndexes, refreshCurrentDay, store } from './store.js';
import { applyTheme } from './theme.js';
import { detectedZone, planZones } from './timezone.js';
import { ui } from './ui.js';

const PLATFORM_ZONE_COLUMN = 'timezone_desktop';
const OTHER_ZONE_COLUMN = 'timezone_mobile';
const OPEN_DEAL_STAGES = new Set(['Lead', 'Negotiation']);

/**
 * Runs a loader for the signed-in user. An answer that arrives after the user changed is
 * dropped, so one account's rows never land in another account's store.
 */
function forUser(load, whenSignedOut = () => {}) {
  return async (...args) => {
    const userId = store.currentUserId;
    if (!userId) {
      whenSignedOut();
      return;
    }
    try {
      await load(userId, () => store.currentUserId === userId, ...args);
    } catch (error) {
      console.log('Failed to load:', error?.message ?? error);
    }
  };
}

const tasks = () => db.from('tasks');
const byOrder = (query) => query.order('sort_order', { ascending: true }).order('created_at', { ascending: true });

export const loadTaskWindow = forUser(async (userId, current) => {
  const from = dateKey(dayFromToday(-TASK_WINDOW_DAYS));
  const to = dateKey(dayFromToday(TASK_WINDOW_DAYS));
  const { data, error } = await byOrder(tasks().select(TASK_COLUMNS).eq('user_id', userId).gte('due_date', from).lte('due_date', to));
  if (!current()) return;
  if (error) {
    ui.alert(error.message);
    return;
  }
  store.tasksByDay.clear();
  store.loadedDays.clear();
  for (let offset = -TASK_WINDOW_DAYS; offset <= TASK_WINDOW_DAYS; offset += 1) {
    const day = dateKey(dayFromToday(offset));
    store.tasksByDay.set(day, []);
    store.loadedDays.add(day);
  }
  for (const row of data) {
    if (!store.tasksByDay.has(row.due_date)) store.tasksByDay.set(row.due_date, []);
    store.tasksByDay.get(row.due_date).push(row);
  }
  refreshCurrentDay();
}, () => { store.tasksByDay.clear(); store.loadedDays.clear(); refreshCurrentDay(); });

export const loadDay = forUser(async (userId, current, day) => {
  if (store.loadedDays.has(day)) return;
  await withLoadingBar(async () => {
    const { data, error } = await byOrder(tasks().select(TASK_COLUMNS).eq('user_id', userId).eq('due_date', day));
    if (!current()) return;
    if (error) {
      console.log('Failed to load tasks for', day, error.message);
      return;
    }
    store.loadedDays.add(day);
    store.tasksByDay.set(day, data);
    if (ui.shownDays().includes(day)) {
      refreshCurrentDay();
      ui.renderTasks();
    }
  });
});

export const loadInboxAndTrash = forUser(async (userId, current) => {
  const [inbox, trash, occurrences] = await Promise.all([
    tasks().select(TASK_COLUMNS).eq('user_id', userId).eq('inbox', true).order('sort_order', { ascending: true }),
    tasks().select(TASK_COLUMNS).eq('user_id', userId).not('deleted_at', 'is', null).order('deleted_at', { ascending: false }),
    tasks().select(TASK_COLUMNS).eq('user_id', userId).eq('is_deleted_occurrence', true),
  ]);
  if (!current()) return;
  if (!inbox.error) store.inboxTasks = inbox.data;
  if (!trash.error) store.trashTasks = [...trash.data, ...(occurrences.error ? [] : occurrences.data)];
  for (const task of store.inboxTasks) {
    if (!store.tasksByDay.has(task.due_date)) store.tasksByDay.set(task.due_date, []);
    const list = store.tasksByDay.get(task.due_date);
    if (!list.some((row) => row.id === task.id)) list.push(task);
  }
});

export const loadSettings = forUser(async (userId, current) => {
  const columns = 'timezone,timezone_desktop,timezone_mobile,custom_label,anthropic_api_key,work_hour_start,work_hour_end,theme_mode,sections,hide_nav_bar';
  const { data: row, error } = await db.from('user_settings').select(columns).eq('user_id', userId).maybeSingle();
  if (!current()) return;
  if (error) {
    console.log('Failed to load user settings:', error.message);
    return;
  }
  const settings = store.settings;
  if (row) {
    settings.customLabel = row.custom_label || 'Custom';
    settings.hasAiKeyColumn = 'anthropic_api_key' in row;
    if (settings.hasAiKeyColumn) settings.backendAiKey = row.anthropic_api_key ?? '';
    settings.workHourStart = row.work_hour_start || 9;
    settings.workHourEnd = row.work_hour_end || 19;
    settings.themeMode = row.theme_mode || 'system';
    if (Array.isArray(row.sections)) {
      store.focusPrefs.modules = row.sections;
      saveFocusPrefs();
    }
    if (typeof row.hide_nav_bar === 'boolean') {
      store.focusPrefs.hideNavBar = row.hide_nav_bar;
      saveFocusPrefs();
      ui.applyNavBar();
    }
    ui.applyCustomLabel();
    applyTheme();
  }
  const plan = planZones(row, { platformColumn: PLATFORM_ZONE_COLUMN, otherColumn: OTHER_ZONE_COLUMN, detected: detectedZone(), userId });
  settings.timezone = plan.active;
  settings.otherTimezone = plan.other;
  if (!plan.write) return;
  const { error: saveError } = plan.write.update
    ? await db.from('user_settings').update(plan.write.update).eq('user_id', userId)
    : await db.from('user_settings').insert(plan.write.insert);
  if (saveError) console.log('Failed to save detected timezone:', saveError.message);
});

/** A loader of one entity list: its columns, and whether a failure is shown or logged. */
function entityLoader(list, table, columns, failure) {
  return forUser(async (userId, current) => {
    const { data, error } = await byOrder(db.from(table).select(columns).eq('user_id', userId));
    if (!current()) return;
    if (error) {
      if (failure) console.log(failure, error.message); else ui.alert(error.message);
      return;
    }
    store[list] = data;
  }, () => { store[list] = []; });
}

export const loadProjects = entityLoader('projects', 'projects', 'id,name,color,sort_order,status,kanban_stage_id');
const loadClientRows = entityLoader('clients', 'clients', 'id,name,company,mobile_phone,email,organization_id,sort_order,kanban_stage_id');
export const loadDeals = entityLoader('deals', 'deals', 'id,name,client_id,value,stage,sort_order,kanban_stage_id');
export const loadDocuments = entityLoader('documents', 'documents', 'id,name,file_url,sort_order,kanban_stage_id');
export const loadCustomItems = entityLoader('customItems', 'custom_items', 'id,name,sort_order,kanban_stage_id,custom_entity', 'Failed to load custom items:');
export const loadOrganizations = entityLoader('organizations', 'organizations', 'id,name,inn,website,main_contact_id,sort_order,kanban_stage_id', 'Failed to load organizations:');

export const loadClients = forUser(async (userId, current) => {
  await loadClientRows();
  const { data, error } = await db.from('deals').select('client_id,stage').eq('user_id', userId);
  if (!current()) return;
  store.openDealsByClient.clear();
  for (const deal of error ? [] : data) {
    if (!deal.client_id || !OPEN_DEAL_STAGES.has(deal.stage)) continue;
    store.openDealsByClient.set(deal.client_id, (store.openDealsByClient.get(deal.client_id) ?? 0) + 1);
  }
}, () => { store.clients = []; store.openDealsByClient.clear(); });

export const loadSubscriptions = forUser(async (userId, current) => {
  const { data, error } = await byOrder(tasks().select(TASK_COLUMNS).eq('user_id', userId).eq('task_type', 'subscription').is('deleted_at', null));
  if (!current()) return;
  if (error) console.log('Failed to load subscriptions:', error.message); else store.subscriptions = data;
}, () => { store.subscriptions = []; });

export const loadTeam = forUser(async (userId, current) => {
  const { data, error } = await db.from('team_members')
    .select('id,owner_id,name,email,invited_user_id,last_message_at,sort_order')
    .or(`owner_id.eq.${userId},invited_user_id.eq.${userId}`)
    .order('last_message_at', { ascending: false, nullsFirst: false })
    .order('sort_order', { ascending: true });
  if (!current()) return;
  if (error) {
    console.log('Failed to load team:', error.message);
    return;
  }
  store.teamMembers = data;
  const unread = await db.from('team_messages').select('team_member_id').is('read_at', null).neq('sender_id', userId);
  if (!current()) return;
  if (unread.error) {
    console.log('Failed to load unread team messages:', unread.error.message);
    return;
  }
  store.unreadMembers = new Set(unread.data.map((message) => message.team_member_id));
}, () => { store.teamMembers = []; store.unreadMembers = new Set(); });

export const loadLinkedTasks = forUser(async (userId, current) => {
  const { data, error } = await tasks().select('*').eq('user_id', userId).not('link_type', 'is', null).order('due_date', { ascending: true });
  if (!current()) return;
  store.linkedTasksByKey.clear();
  store.linkProgressByKey.clear();
  if (error) return;
  for (const task of data) {
    if (!task.link_type || !task.link_id || task.is_deleted_occurrence) continue;
    const key = `${task.link_type}:${task.link_id}`;
    if (!store.linkedTasksByKey.has(key)) store.linkedTasksByKey.set(key, []);
    store.linkedTasksByKey.get(key).push(task);
    const progress = store.linkProgressByKey.get(key) ?? { done: 0, total: 0 };
    progress.total += 1;
    if (task.status === 'done') progress.done += 1;
    store.linkProgressByKey.set(key, progress);
  }
}, () => { store.linkedTasksByKey.clear(); store.linkProgressByKey.clear(); });

export const loadRecurringMasters = forUser(async (userId, current) => {
  const { data, error } = await tasks().select(TASK_COLUMNS).eq('user_id', userId).is('recurrence_master_id', null).not('repeat_frequency', 'is', null);
  if (!current()) return;
  store.recurringMasters = error ? [] : data;
}, () => { store.recurringMasters = []; });

export const loadKanbanStages = forUser(async (userId, current) => {
  const { data, error } = await db.from('kanban_stages').select('id,board,name,position').eq('user_id', userId).order('position', { ascending: true });
  if (!current()) return;
  if (error) console.log('Failed to load kanban stages:', error.message); else store.kanbanStages = data;
}, () => { store.kanbanStages = []; });

/** Everything at once under one loading bar; the inbox last, as it merges into the day lists. */
export async function loadAll() {
  if (!store.currentUserId) return;
  await withLoadingBar(async () => {
    await Promise.all([
      loadTaskWindow(), loadProjects(), loadClients(), loadDeals(), loadDocuments(), loadCustomItems(),
      loadOrganizations(), loadTeam(), loadSubscriptions(), loadSettings(), loadLinkedTasks(),
      loadRecurringMasters(), loadKanbanStages(),
    ]);
    await loadInboxAndTrash();
    rebuildEntityIndexes();
  });
}

let reloading = false;
let reloadTimer = null;

/** A full load and redraw; a call while one runs is dropped. */
export async function reloadAll() {
  if (!store.currentUserId || reloading) return;
  reloading = true;
  try {
    await loadAll();
    await ui.fitDayCount();
    ui.applyChrome();
    ui.renderActiveTab();
  } finally {
    reloading = false;
  }
}

/** One reload after a quiet spell: every call restarts the wait. */
export function scheduleReload() {
  clearTimeout(reloadTimer);
  reloadTimer = setTimeout(() => {
    reloadTimer = null;
    reloadAll();
  }, RELOAD_DEBOUNCE_MS);
}

export function cancelScheduledReload() {
  clearTimeout(reloadTimer);
  reloadTimer = null;
}

