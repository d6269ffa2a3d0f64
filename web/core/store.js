// The page's in-memory app store: the signed-in user's rows and the indexes derived from
// them. Views render from it; loaders refill it. It knows nothing of the page.
import { dateKey, dayFromToday } from './dates.js';

const defaultFocusPrefs = () => ({ modules: [], ai: true, compact: false, routines: true, hideNavBar: false });
const defaultSettings = () => ({
  timezone: 'UTC', otherTimezone: null, customLabel: 'Custom', backendAiKey: '', hasAiKeyColumn: false,
  workHourStart: 9, workHourEnd: 19, themeMode: 'system',
});

/** Entity lists and the id map each one is indexed by. */
export const ENTITY_LISTS = [
  ['projects', 'projectsById'], ['clients', 'clientsById'], ['deals', 'dealsById'],
  ['documents', 'documentsById'], ['customItems', 'customItemsById'], ['organizations', 'organizationsById'],
];

export const store = {
  currentUserId: null,
  dayOffset: 0,
  tasksByDay: new Map(),
  loadedDays: new Set(),
  currentDayTasks: [],
  inboxTasks: [],
  trashTasks: [],
  recurringMasters: [],
  subscriptions: [],
  projects: [], clients: [], deals: [], documents: [], customItems: [], organizations: [],
  projectsById: new Map(), clientsById: new Map(), dealsById: new Map(),
  documentsById: new Map(), customItemsById: new Map(), organizationsById: new Map(),
  openDealsByClient: new Map(),
  kanbanStages: [],
  teamMembers: [],
  unreadMembers: new Set(),
  openConversation: null,
  conversationMessages: [],
  linkedTasksByKey: new Map(),
  linkProgressByKey: new Map(),
  expandedRows: new Set(),
  focusPrefs: defaultFocusPrefs(),
  settings: defaultSettings(),
  undoAction: null,
};

// Views that keep state of their own (the undo notice, the editor) clear it through these.
const clearHooks = [];
export function onClearStore(hook) {
  clearHooks.push(hook);
}

export function rebuildEntityIndexes() {
  for (const [list, index] of ENTITY_LISTS) {
    store[index].clear();
    for (const row of store[list]) store[index].set(row.id, row);
  }
}

/** The first row with that id in the day lists, with its date key; null when absent. */
export function findTask(id) {
  for (const [day, tasks] of store.tasksByDay) {
    const task = tasks.find((row) => row.id === id);
    if (task) return { task, day };
  }
  return null;
}

const LINK_LOOKUP = {
  project: ['projectsById', 'var(--primary)'],
  client: ['clientsById', 'var(--ai)'],
  deal: ['dealsById', 'var(--amber)'],
  document: ['documentsById', 'var(--ocr)'],
  organization: ['organizationsById', 'var(--danger)'],
};

/** The record a task is linked to, as {type, id, name, color}, or null. */
export function resolveLink(task) {
  const { link_type: type, link_id: id } = task;
  if (!type || !id) return null;
  if (type === 'task') {
    const found = findTask(id);
    return found ? { type, id, name: found.task.title, color: 'var(--success)' } : null;
  }
  const [index, color] = LINK_LOOKUP[type] ?? ['customItemsById', 'var(--slate)'];
  const record = store[index].get(id);
  if (!record) return null;
  return { type, id, name: record.name, color: type === 'project' && record.color ? record.color : color };
}

/** Makes the list of the shown day current, creating an empty one when the day has none. */
export function refreshCurrentDay(today = new Date()) {
  const key = dateKey(dayFromToday(store.dayOffset, today));
  if (!store.tasksByDay.has(key)) store.tasksByDay.set(key, []);
  store.currentDayTasks = store.tasksByDay.get(key);
}

/** Forgets everything of the previous user. */
export function clearStore() {
  store.tasksByDay.clear();
  store.loadedDays.clear();
  store.linkedTasksByKey.clear();
  store.linkProgressByKey.clear();
  store.currentDayTasks = [];
  store.recurringMasters = [];
  store.inboxTasks = [];
  store.trashTasks = [];
  for (const [list, index] of ENTITY_LISTS) {
    store[list] = [];
    store[index].clear();
  }
  store.openDealsByClient.clear();
  store.subscriptions = [];
  store.kanbanStages = [];
  store.teamMembers = [];
  store.unreadMembers.clear();
  store.openConversation = null;
  store.conversationMessages = [];
  store.undoAction = null;
  store.settings.backendAiKey = '';
  store.settings.hasAiKeyColumn = false;
  for (const hook of clearHooks) hook();
}

/** Applies a task change made in another window; returns whether this window holds the task. */
export function applyTaskChanged(id, patch) {
  const found = findTask(id);
  if (!found) return false;
  Object.assign(found.task, patch);
  if (patch.due_date && patch.due_date !== found.day) {
    const list = store.tasksByDay.get(found.day);
    list.splice(list.indexOf(found.task), 1);
    if (!store.tasksByDay.has(patch.due_date)) store.tasksByDay.set(patch.due_date, []);
    store.tasksByDay.get(patch.due_date).push(found.task);
    store.loadedDays.add(patch.due_date);
  }
  return true;
}

/** Removes a task deleted in another window; returns whether this window held it. */
export function applyTaskDeleted(id) {
  const found = findTask(id);
  if (!found) return false;
  const list = store.tasksByDay.get(found.day);
  list.splice(list.indexOf(found.task), 1);
  return true;
}

export { defaultFocusPrefs };
