// The page's side of the desktop shell's command bridge. Outside the desktop shell the same
// page runs in a plain browser: there is no bridge, commands reject and events never come.

const shell = () => globalThis.__NORVANE_BRIDGE__ ?? null;

/** Whether the page runs inside the desktop shell. */
export const isDesktopHost = Boolean(shell());

/** The native window's label: "main" or "task" ("main" outside the desktop shell). */
export const windowLabel = shell()?.label ?? 'main';

export const isTaskWindow = isDesktopHost && windowLabel === 'task';

/** Runs a native command; rejects with an Error whose message is the shell's error text. */
export function invoke(command, args = {}) {
  const bridge = shell();
  if (!bridge) return Promise.reject(new Error(`${command} is only available in the desktop app`));
  return Promise.resolve()
    .then(() => bridge.invoke(command, args))
    .catch((reason) => { throw reason instanceof Error ? reason : new Error(String(reason)); });
}

/** Listens to a native event; the handler gets the payload. Returns the unlisten function. */
export function listen(event, handler) {
  const bridge = shell();
  if (!bridge) return () => {};
  return bridge.listen(event, (message) => handler(message?.payload ?? null));
}

/** Sends an event to every window of the program. */
export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload });
}

/** Opens an address in the system's browser (a new tab outside the desktop shell). */
export function openUrl(url) {
  if (!shell()) {
    globalThis.open?.(url, '_blank', 'noopener');
    return Promise.resolve();
  }
  return invoke('plugin:opener|open_url', { url });
}

/** The deep links the program was started with, or an empty list. */
export async function startingDeepLinks() {
  if (!shell()) return [];
  try {
    const links = await invoke('plugin:deep-link|get_current');
    return Array.isArray(links) ? links : [];
  } catch {
    return [];
  }
}
