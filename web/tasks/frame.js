// Builds the page's frame into #app and connects the app core's hooks to it.
import { TEXT } from '../data/constants.js';
import { byId } from '../core/html.js';
import { reloadAll } from '../core/loaders.js';
import { signInWithGoogle, signOut } from '../core/session.js';
import { store } from '../core/store.js';
import { ui } from '../core/ui.js';
import { renderTasks, wireTaskList } from './list.js';
import { wireSyncStrip } from './sync-strip.js';
import { frameTemplate } from './templates.js';

function showAuthGate(message) {
  byId('authMessage').textContent = message;
  byId('authGate').hidden = false;
}

export function buildFrame() {
  const root = document.getElementById('app');
  if (!root) throw new Error('App root not found.');
  root.innerHTML = frameTemplate();

  Object.assign(ui, {
    renderActiveTab: renderTasks,
    renderTasks,
    setLoading: (on) => { byId('loadingBar').hidden = !on; },
    showAuthGate,
    hideAuthGate: () => { byId('authGate').hidden = true; },
    showTasksTab: renderTasks,
    focusQuickAdd: () => byId('quickAddInput').focus(),
  });

  byId('loginBtn').addEventListener('click', signInWithGoogle);
  byId('refreshBtn').addEventListener('click', reloadAll);
  byId('signOutBtn').addEventListener('click', async () => {
    if (!(await signOut())) return;
    store.currentUserId = null;
    showAuthGate(TEXT.signInPrompt);
  });
  wireTaskList();
  wireSyncStrip();
}
