// Per-user view preferences kept in web storage.
import { FOCUS_KEY_PREFIX } from '../data/constants.js';
import { defaultFocusPrefs, store } from './store.js';

const key = () => FOCUS_KEY_PREFIX + (store.currentUserId ?? 'null');

export function loadFocusPrefs(storage = globalThis.localStorage) {
  let saved = null;
  try {
    saved = JSON.parse(storage.getItem(key()) ?? 'null');
  } catch { /* unreadable text gives the defaults */ }
  store.focusPrefs = { ...defaultFocusPrefs(), ...(saved && typeof saved === 'object' ? saved : {}) };
}

export function saveFocusPrefs(storage = globalThis.localStorage) {
  try {
    storage.setItem(key(), JSON.stringify(store.focusPrefs));
  } catch (error) {
    console.log('Failed to save view preferences:', error.message);
  }
}
