// Markup of the frame and the minimal Tasks list: pure functions from data to HTML.
import { escapeHtml } from '../core/html.js';
import { TEXT } from '../data/constants.js';

export function frameTemplate() {
  return `
    <div class="loading-bar" id="loadingBar" hidden></div>
    <header class="app-header">
      <span class="brand">Norvane</span>
      <span class="sync-status" id="syncStatus">${escapeHtml(TEXT.connecting)}</span>
      <button type="button" class="icon-button" id="syncRetry" title="Retry sync" aria-label="Retry sync">↻</button>
      <button type="button" class="text-button" id="backupExport" title="Export a local copy">Export</button>
      <button type="button" class="text-button" id="refreshBtn" title="Refresh">Refresh</button>
      <button type="button" class="text-button" id="signOutBtn">Sign out</button>
    </header>
    <main class="tasks-view" id="tasksView">
      <form class="quick-add" id="quickAddForm" autocomplete="off">
        <input id="quickAddInput" name="title" placeholder="Add a task for today" aria-label="New task">
      </form>
      <div id="taskList"></div>
    </main>
    <section class="auth-gate" id="authGate" hidden>
      <div class="auth-card">
        <div class="auth-badge" aria-hidden="true">✓</div>
        <h1>Sign in to Norvane</h1>
        <p id="authMessage"></p>
        <button type="button" class="primary-button" id="loginBtn">Continue with Google</button>
      </div>
    </section>
    <div class="net-toast" id="netToast" hidden>
      <span class="net-toast-text" id="netToastText"></span>
      <button type="button" class="net-toast-action" id="netToastAction" hidden></button>
      <button type="button" class="net-toast-close" id="netToastClose" aria-label="Close">×</button>
    </div>`;
}

function taskTemplate(task) {
  const done = task.status === 'done';
  return `<li class="task-list-row${done ? ' is-done' : ''}" data-id="${escapeHtml(task.id)}">
      <span class="task-title">${escapeHtml(task.title)}</span>
      <span class="task-state">${done ? 'done' : ''}</span>
    </li>`;
}

/** Days (date key and rows, in date order) with at least one task. */
export function taskListTemplate(days) {
  const filled = days.filter(({ tasks }) => tasks.length > 0);
  if (filled.length === 0) return '<p class="empty-list">No tasks yet.</p>';
  return filled.map(({ day, tasks }) => `
    <section class="task-day" data-day="${escapeHtml(day)}">
      <h2 class="task-day-title">${escapeHtml(day)}</h2>
      <ul class="task-list">${tasks.map(taskTemplate).join('')}</ul>
    </section>`).join('');
}
