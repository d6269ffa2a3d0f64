// The header's sync status, the retry and export buttons, and the transient network toast.
import { TEXT, TOAST_LEAVE_MS, TOAST_MS } from '../data/constants.js';
import { journal } from '../data/backend.js';
import { nextSyncToast, syncStatusView } from '../data/sync-status.js';
import { byId } from '../core/html.js';
import { dateKey } from '../core/dates.js';
import { reloadAll } from '../core/loaders.js';

let hideTimer = null;
let toastAction = null;

function hideToast() {
  const toast = byId('netToast');
  clearTimeout(hideTimer);
  toast.classList.add('leaving');
  hideTimer = setTimeout(() => {
    toast.hidden = true;
    toast.classList.remove('leaving');
  }, TOAST_LEAVE_MS);
}

export function showToast(text, action = null, onAction = null) {
  const toast = byId('netToast');
  clearTimeout(hideTimer);
  byId('netToastText').textContent = text;
  const button = byId('netToastAction');
  button.hidden = !action;
  button.textContent = action ?? '';
  toastAction = onAction;
  toast.classList.remove('leaving');
  toast.hidden = false;
  hideTimer = setTimeout(hideToast, TOAST_MS);
}

async function retrySync() {
  await journal.replayQueue();
  await reloadAll();
}

function exportCopy() {
  const blob = new Blob([journal.exportJournal()], { type: 'application/json' });
  const address = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = address;
  link.download = `norvane-backup-${dateKey(new Date())}.json`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 1000);
}

export function wireSyncStrip() {
  let previous = null;
  let armed = true;
  journal.onSyncState((state) => {
    const status = byId('syncStatus');
    const view = syncStatusView(state);
    status.textContent = view.text;
    status.classList.toggle('sync-error', view.isError);
    const step = nextSyncToast(previous, state, armed);
    armed = step.armed;
    previous = state;
    if (step.toast) showToast(step.toast.text, step.toast.action, step.toast.action ? retrySync : null);
  });
  window.addEventListener('offline', () => {
    if (!armed) return;
    armed = false;
    showToast(TEXT.connectionLost);
  });
  window.addEventListener('online', () => { armed = true; });
  byId('netToastClose').addEventListener('click', hideToast);
  byId('netToastAction').addEventListener('click', () => {
    hideToast();
    toastAction?.();
  });
  byId('syncRetry').addEventListener('click', retrySync);
  byId('backupExport').addEventListener('click', exportCopy);
}
