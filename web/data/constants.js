// Names, limits, timings and texts of the web UI, each in one place.

/** Version shown in the drawer and sent with feedback. */
export const BUILD_VERSION = '3.2.0';

/** Columns read for every task list (the journal appends id, user_id, updated_at). */
export const TASK_COLUMNS = [
  'id', 'title', 'status', 'source', 'due_date', 'sort_order', 'parent_task_id', 'reminder_at',
  'assignee_email', 'attachment_url', 'link_type', 'link_id', 'repeat_frequency', 'duration_minutes',
  'description', 'is_private', 'repeat_until', 'recurrence_master_id', 'is_deleted_occurrence', 'inbox',
  'reminder_offset_minutes', 'notification_snoozed_until', 'deleted_at', 'recurrence_anchor_date',
  'recurrence_date', 'rolled_over_from', 'link_url', 'kanban_stage_id', 'task_type', 'amount',
  'currency', 'card_last4', 'bank',
].join(',');

/** The only table whose writes are journaled. */
export const JOURNALED_TABLE = 'tasks';

/** Tables whose row changes reload the store, in subscription order. */
export const FEED_TABLES = ['tasks', 'projects', 'clients', 'deals', 'documents', 'custom_items', 'organizations'];

/** Column that must never reach the read cache (the user's AI key). */
export const SECRET_COLUMN = 'anthropic_api_key';

// Web-storage keys (every key of the web UI begins with "norvane" or is the session's).
/** Offline journal of one user: prefix + user id. Also the journal lock's name. */
export const JOURNAL_KEY_PREFIX = 'norvane-journal-v1:';
/** Suffix of the key that holds a journal's read cache, kept apart so task writes stay small. */
export const JOURNAL_READS_SUFFIX = ':reads';
/** Suffix of the key an unreadable journal text is moved to, so it is never overwritten. */
export const JOURNAL_DAMAGED_SUFFIX = ':damaged';
/** Suffix of the cross-window lock held by a replay run. */
export const SYNC_LOCK_SUFFIX = ':sync';
/** Server minus local time in milliseconds. */
export const CLOCK_SKEW_KEY = 'norvane-clock-skew';
/** Per-user view preferences: prefix + user id (or "null" signed out). */
export const FOCUS_KEY_PREFIX = 'norvane-focus:';
/** Raised reminder marks: prefix + user id + ":" + task id + ":" + fire instant. */
export const NOTIFIED_KEY_PREFIX = 'norvane-notified:';
/** Per-tab view modes. */
export const VIEW_MODES_KEY = 'norvane-view-modes';

// Read-cache bounds: web storage holds a few MB per origin, shared by every account and
// window, and a full quota would make task writes fail.
/** Most read addresses kept; the least recently stored go first. */
export const MAX_CACHED_READS = 150;
/** Most characters of serialised read cache kept per user (an origin holds a few million characters in all). */
export const MAX_READS_CHARS = 1_500_000;

// Timings.
/** Time-out of one request when the caller gave no abort signal. */
export const REQUEST_TIMEOUT_MS = 10_000;
/** Delay before a replay is tried again after a network failure. */
export const REPLAY_RETRY_MS = 15_000;
/** Quiet time after the last task request before the replay that request started begins. */
export const REPLAY_KICK_MS = 50;
/** Longest a replay started by a task request waits for the requests to pause. */
export const REPLAY_KICK_MAX_MS = 1_000;
/** Quiet time after the last change event before the store reloads. */
export const RELOAD_DEBOUNCE_MS = 600;
/** Period of the reminder loop, and delay of its first run. */
export const REMINDER_TICK_MS = 20_000;
/** How long a missed reminder is still raised. */
export const REMINDER_MAX_LATE_MS = 24 * 60 * 60 * 1000;
/** Period of the local-date change check. */
export const DATE_CHECK_MS = 30_000;
/** How long the network toast stays, and its leaving animation. */
export const TOAST_MS = 5_000;
export const TOAST_LEAVE_MS = 280;
/** Days loaded on each side of today by a full load. */
export const TASK_WINDOW_DAYS = 7;
/** Default minutes between a reminder and the task's start. */
export const DEFAULT_REMINDER_OFFSET = 15;

// Texts.
export const TEXT = {
  envMissing: 'Supabase env is missing in the desktop app (apps/desktop/.env).',
  envMissingLogin: 'Supabase desktop env is missing. Fill apps/desktop/.env.',
  signInPrompt: 'Sign in to load your tasks, projects, contacts, opportunities and documents.',
  signOutConfirm: 'Sign out?',
  accountChanged: 'Account changed. Reload before saving.',
  signInBeforeSaving: 'Sign in before saving.',
  serverUnavailable: 'Server temporarily unavailable',
  conflictingEdit: 'Conflicting edit',
  syncStopped: (status) => `Sync stopped (${status}). Your changes are saved on this device. Retry the sync or export a copy.`,
  connecting: 'Connecting…',
  waitingToSync: 'On this device · waiting to sync: ',
  saved: 'Saved',
  offline: 'Offline · local copy',
  connectionLost: 'Internet Connection Lost',
  retry: 'Retry',
  reminderBody: 'Reminder',
};

/** Custom scheme address that completes sign-in in the desktop host. */
export const AUTH_CALLBACK_URL = 'corvale://auth-callback';
