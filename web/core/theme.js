// Light or dark: the user's mode, or the platform's preference while the mode is "system".
import { invoke, isDesktopHost } from './bridge.js';
import { store } from './store.js';

const darkQuery = () => globalThis.matchMedia?.('(prefers-color-scheme: dark)');

export function applyTheme() {
  const mode = store.settings.themeMode;
  const root = document.documentElement;
  if (mode === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', mode);
  const dark = mode === 'dark' || (mode === 'system' && Boolean(darkQuery()?.matches));
  if (isDesktopHost) invoke('set_titlebar_theme', { dark }).catch(() => {});
}

/** Follows the platform's colour scheme while the mode is "system". */
export function watchColorScheme() {
  darkQuery()?.addEventListener('change', () => {
    if (store.settings.themeMode === 'system') applyTheme();
  });
}
