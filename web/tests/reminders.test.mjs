import { test } from 'node:test';
import assert from 'node:assert/strict';
import { effectiveReminderAt, reminderBody, snoozeUntil } from '../core/reminders-logic.js';
import { createReminders } from '../core/reminders.js';
import { clearStore, store } from '../core/store.js';
import { memoryStorage } from './support/journal-fixtures.mjs';

process.env.TZ = 'Europe/Berlin';
const HOUR = 3_600_000;
const base = { id: 't1', title: 'Standup', status: 'open', inbox: false, deleted_at: null };

test('the fire instant: start minus the offset, 15 without the field, snooze first, none when excluded', () => {
  const start = '2026-05-10T08:00:00.000Z';
  const cases = [
    [{ reminder_at: start }, '2026-05-10T07:45:00.000Z'],
    [{ reminder_at: start, reminder_offset_minutes: 60 }, '2026-05-10T07:00:00.000Z'],
    [{ reminder_at: start, reminder_offset_minutes: 0 }, start],
    [{ reminder_at: start, reminder_offset_minutes: null }, null],
    [{ reminder_at: null, reminder_offset_minutes: 15 }, null],
    [{ reminder_at: start, notification_snoozed_until: '2026-05-10T09:30:00.000Z' }, '2026-05-10T09:30:00.000Z'],
    [{ reminder_at: start, inbox: true }, null],
    [{ reminder_at: start, notification_snoozed_until: '2026-05-10T09:30:00.000Z', deleted_at: '2026-05-09T00:00:00Z' }, null],
  ];
  for (const [fields, expected] of cases) assert.equal(effectiveReminderAt({ ...base, ...fields }), expected, JSON.stringify(fields));
  assert.equal(reminderBody({ ...base, reminder_at: start }), '10:00', 'the body shows the start in local time');
  assert.equal(reminderBody({ ...base, notification_snoozed_until: start }), 'Reminder');
});

test('postponing: minutes from now, days from the start in local calendar days', () => {
  const now = new Date('2026-03-27T15:12:00.000Z');
  const task = { ...base, reminder_at: '2026-03-28T09:00:00.000Z' };
  assert.equal(snoozeUntil(task, '15m', now), '2026-03-27T15:27:00.000Z');
  assert.equal(snoozeUntil(task, '1h', now), '2026-03-27T16:12:00.000Z');
  // Summer time starts on 29 March in Berlin: 10:00 local stays 10:00 local.
  assert.equal(snoozeUntil(task, '1d', now), '2026-03-29T08:00:00.000Z');
  assert.equal(snoozeUntil(task, '1w', now), '2026-04-04T08:00:00.000Z');
  assert.equal(snoozeUntil({ ...base, reminder_at: null }, '1d', now), '2026-03-28T15:12:00.000Z');
  assert.equal(snoozeUntil(task, '2d', now), null);
});

function tickRig({ succeed = true } = {}) {
  clearStore();
  store.currentUserId = 'user-1';
  const storage = memoryStorage();
  const calls = [];
  let clock = Date.parse('2026-05-10T12:00:00.000Z');
  const reminders = createReminders({
    storage,
    now: () => clock,
    invoke: (command, args) => {
      calls.push({ command, args });
      return succeed ? Promise.resolve(null) : Promise.reject('no notification daemon');
    },
  });
  return { storage, calls, reminders, advance: (ms) => { clock += ms; } };
}
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('the tick raises what is due within a day, once, and never what is excluded', async () => {
  const rig = tickRig();
  const startIn = (hours) => new Date(Date.parse('2026-05-10T12:00:00.000Z') + hours * HOUR).toISOString();
  store.tasksByDay.set('2026-05-09', [
    { ...base, id: 'late-23h', reminder_at: startIn(-23), reminder_offset_minutes: 0 },
    { ...base, id: 'late-25h', reminder_at: startIn(-25), reminder_offset_minutes: 0 },
  ]);
  store.tasksByDay.set('2026-05-10', [
    { ...base, id: 'due-now', reminder_at: startIn(0.25) },
    { ...base, id: 'future', reminder_at: startIn(1) },
    { ...base, id: 'done', status: 'done', reminder_at: startIn(0) },
    { ...base, id: 'tombstone', is_deleted_occurrence: true, reminder_at: startIn(0) },
    { ...base, id: 'no-offset', reminder_offset_minutes: null, reminder_at: startIn(0) },
    { ...base, id: 'inbox', inbox: true, reminder_at: startIn(0) },
  ]);
  rig.reminders.desktopReminderTick();
  assert.deepEqual(rig.calls.map((call) => call.args.taskId), ['late-23h', 'due-now']);
  assert.deepEqual(rig.calls[1], { command: 'show_task_reminder', args: { taskId: 'due-now', title: 'Standup', body: '14:15' } });
  rig.reminders.desktopReminderTick();
  assert.equal(rig.calls.length, 2, 'a reminder under way is not raised again');
  await settle();
  const mark = `norvane-notified:user-1:due-now:${startIn(0)}`;
  assert.equal(rig.storage.getItem(mark), '1');

  // Another page (a restart) with the same storage does not raise it again.
  const restarted = createReminders({ storage: rig.storage, now: () => Date.parse('2026-05-10T12:00:20.000Z'), invoke: (c, a) => { rig.calls.push({ c, a }); return Promise.resolve(); } });
  restarted.desktopReminderTick();
  assert.equal(rig.calls.length, 2);

  // Snoozing makes a new key, so it fires again when the snooze comes.
  const task = store.tasksByDay.get('2026-05-10')[0];
  task.notification_snoozed_until = startIn(0.2);
  rig.advance(0.2 * HOUR);
  rig.reminders.desktopReminderTick();
  assert.deepEqual(rig.calls.slice(2).map((call) => call.args.taskId), ['due-now']);
});

test('a failed reminder leaves no mark and is tried again at the next tick', async () => {
  const rig = tickRig({ succeed: false });
  store.tasksByDay.set('2026-05-10', [{ ...base, reminder_at: '2026-05-10T12:05:00.000Z' }]);
  rig.reminders.desktopReminderTick();
  await settle();
  assert.equal([...rig.storage.items.keys()].length, 0);
  rig.reminders.desktopReminderTick();
  assert.equal(rig.calls.length, 2);
});
