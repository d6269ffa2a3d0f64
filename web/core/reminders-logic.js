// When a task reminds, and what the reminder says: free of the page, so it runs in node.
import { DEFAULT_REMINDER_OFFSET, NOTIFIED_KEY_PREFIX, REMINDER_MAX_LATE_MS, TEXT } from '../data/constants.js';
import { addLocalDays, clockText } from './dates.js';

const MINUTE = 60_000;

/** The instant a task's reminder fires (ISO text), or null when it has none. */
export function effectiveReminderAt(task) {
  if (task.inbox || task.deleted_at) return null;
  if (task.notification_snoozed_until) return task.notification_snoozed_until;
  if (!task.reminder_at) return null;
  const offset = 'reminder_offset_minutes' in task ? task.reminder_offset_minutes : DEFAULT_REMINDER_OFFSET;
  if (offset === null || offset === undefined) return null;
  const start = Date.parse(task.reminder_at);
  if (Number.isNaN(start)) return null;
  return new Date(start - Number(offset) * MINUTE).toISOString();
}

export function isRemindable(task) {
  return task.status === 'open' && !task.is_deleted_occurrence && effectiveReminderAt(task) !== null;
}

/** The mark's storage key; the fire instant is part of it, so a moved or snoozed task fires again. */
export function notifiedKey(userId, taskId, fireAt) {
  return `${NOTIFIED_KEY_PREFIX}${userId}:${taskId}:${fireAt}`;
}

/** The notification's body: the task's start as HH:MM, not the fire instant. */
export function reminderBody(task) {
  return task.reminder_at ? clockText(new Date(task.reminder_at)) : TEXT.reminderBody;
}

/**
 * The reminders due now, in the order of the day lists: remindable, fire instant come and at
 * most a day late, and not yet raised (isRaised decides by key).
 */
export function dueReminders(tasksByDay, { now, userId, isRaised }) {
  const due = [];
  for (const tasks of tasksByDay.values()) {
    for (const task of tasks) {
      if (!isRemindable(task)) continue;
      const fireAt = effectiveReminderAt(task);
      const fire = Date.parse(fireAt);
      if (Number.isNaN(fire) || fire > now || fire < now - REMINDER_MAX_LATE_MS) continue;
      const key = notifiedKey(userId, task.id, fireAt);
      if (isRaised(key)) continue;
      due.push({ key, task, args: { taskId: task.id, title: task.title, body: reminderBody(task) } });
    }
  }
  return due;
}

/** The snooze instant of a postpone option, or null for an unknown option. */
export function snoozeUntil(task, option, now = new Date()) {
  const start = task.reminder_at ? new Date(task.reminder_at) : now;
  switch (option) {
    case '15m': return new Date(now.getTime() + 15 * MINUTE).toISOString();
    case '1h': return new Date(now.getTime() + 60 * MINUTE).toISOString();
    case '1d': return addLocalDays(start, 1).toISOString();
    case '1w': return addLocalDays(start, 7).toISOString();
    default: return null;
  }
}
