// The minimal Tasks view: every loaded day with its tasks, and a field that adds a task for today.
import { backendClient } from '../data/backend.js';
import { newId } from '../data/ids.js';
import { byId } from '../core/html.js';
import { dateKey, dayFromToday } from '../core/dates.js';
import { store } from '../core/store.js';
import { ui } from '../core/ui.js';
import { taskListTemplate } from './templates.js';

export function renderTasks() {
  const days = [...store.tasksByDay.entries()]
    .filter(([, tasks]) => tasks.some((task) => !task.deleted_at))
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([day, tasks]) => ({ day, tasks: tasks.filter((task) => !task.deleted_at) }));
  byId('taskList').innerHTML = taskListTemplate(days);
}

/** The largest sort order of a list (a missing one counting as 0) plus 1. */
export function nextSortOrder(list) {
  return list.reduce((largest, row) => Math.max(largest, row.sort_order ?? 0), 0) + 1;
}

/** Adds a task to the shown day at once, then writes it; a refusal takes it back. */
export async function addTask(title) {
  const day = dateKey(dayFromToday(store.dayOffset));
  if (!store.tasksByDay.has(day)) store.tasksByDay.set(day, []);
  const list = store.tasksByDay.get(day);
  const row = {
    id: newId(), title, status: 'open', source: 'manual', due_date: day, sort_order: nextSortOrder(list),
    parent_task_id: null, attachment_url: null, duration_minutes: 30, inbox: false, is_deleted_occurrence: false,
  };
  list.push(row);
  renderTasks();
  const { error } = await backendClient.from('tasks').insert(row);
  if (!error) return;
  list.splice(list.indexOf(row), 1);
  renderTasks();
  ui.alert(error.message);
}

export function wireTaskList() {
  byId('quickAddForm').addEventListener('submit', (event) => {
    event.preventDefault();
    const input = byId('quickAddInput');
    const title = input.value.trim();
    if (!title) return;
    input.value = '';
    addTask(title);
  });
}
