import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextSyncToast, syncStatusView } from '../data/sync-status.js';
import { TEXT } from '../data/constants.js';

test('the status strip shows the stop reason, else the waiting count, else the connection', () => {
  const stopped = TEXT.syncStopped(500);
  const cases = [
    [{ pending: 3, online: true, error: stopped }, stopped, true],
    [{ pending: 2, online: false, error: null }, 'On this device · waiting to sync: 2', false],
    [{ pending: 0, online: true, error: null }, 'Saved', false],
    [{ pending: 0, online: false, error: null }, 'Offline · local copy', false],
  ];
  for (const [state, text, isError] of cases) assert.deepEqual(syncStatusView(state), { text, isError });
  assert.equal(stopped, 'Sync stopped (500). Your changes are saved on this device. Retry the sync or export a copy.');
});

test('the connection-lost toast shows once per loss and a new stop reason offers Retry', () => {
  const online = { pending: 0, online: true, error: null };
  const offline = { ...online, online: false };
  let step = nextSyncToast(online, offline, true);
  assert.deepEqual(step, { armed: false, toast: { text: 'Internet Connection Lost', action: null } });
  step = nextSyncToast(offline, offline, step.armed);
  assert.equal(step.toast, null, 'not repeated while still offline');
  step = nextSyncToast(offline, online, step.armed);
  assert.deepEqual(step, { armed: true, toast: null });
  const stopped = { ...online, error: TEXT.syncStopped(503) };
  assert.deepEqual(nextSyncToast(online, stopped, true).toast, { text: stopped.error, action: 'Retry' });
  assert.equal(nextSyncToast(stopped, stopped, true).toast, null, 'the same reason is not shown twice');
});
