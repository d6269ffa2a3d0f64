// The reminder loop of the main window and the handling of the notification's buttons.
import { findTask, store } from './store.js';
import { dueReminders, snoozeUntil } from './reminders-logic.js';

/**
 * Wires the reminders to their surroundings. deps: storage, invoke(command, args),
 * updateTask(id, patch) → {error}, broadcastTaskChanged, renderTasks, withLoadingBar, alert, now.
 */
export function createReminders(deps) {
  const { storage, invoke, now = () => Date.now() } = deps;
  // Keys this page has already tried, so a reminder whose command is still under way is not raised twice.
  const attempted = new Set();

  function desktopReminderTick() {
    if (!store.currentUserId) return [];
    const due = dueReminders(store.tasksByDay, {
      now: now(),
      userId: store.currentUserId,
      isRaised: (key) => attempted.has(key) || storage.getItem(key) !== null,
    });
    for (const { key, args } of due) {
      attempted.add(key);
      invoke('show_task_reminder', args).then(
        () => { try { storage.setItem(key, '1'); } catch { /* the in-memory set still guards this page */ } },
        () => { attempted.delete(key); },
      );
    }
    return due;
  }

  async function postponeReminder(taskId, option) {
    const found = findTask(taskId);
    if (!found) return;
    const until = snoozeUntil(found.task, option, new Date(now()));
    if (!until) return;
    found.task.notification_snoozed_until = until;
    const { error } = await deps.updateTask(taskId, { notification_snoozed_until: until });
    if (error) deps.alert(error.message);
  }

  async function completeFromReminder(taskId) {
    const found = findTask(taskId);
    if (!found) return;
    const previous = found.task.status;
    found.task.status = 'done';
    deps.broadcastTaskChanged(taskId, { status: 'done' });
    deps.renderTasks();
    const { error } = await deps.withLoadingBar(() => deps.updateTask(taskId, { status: 'done' }));
    if (error) {
      found.task.status = previous;
      deps.alert(error.message);
      deps.renderTasks();
    }
  }

  return { desktopReminderTick, postponeReminder, completeFromReminder };
}
