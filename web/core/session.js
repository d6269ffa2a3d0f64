// Signing in and out. In the desktop shell the sign-in page opens in the system's browser and
// comes back as a corvale://auth-callback deep link; in a browser the page itself goes there
// and comes back with the tokens in its address.
import { AUTH_CALLBACK_URL, TEXT } from '../data/constants.js';
import { backendClient, hasBackendConfig } from '../data/backend.js';
import { invoke, isDesktopHost, openUrl } from './bridge.js';
import { ui } from './ui.js';

export async function signInWithGoogle() {
  if (!hasBackendConfig) {
    ui.alert(TEXT.envMissingLogin);
    return;
  }
  const redirectTo = isDesktopHost ? AUTH_CALLBACK_URL : window.location.href.split('#')[0];
  const { data, error } = await backendClient.auth.signInWithOAuth({
    provider: 'google',
    options: { redirectTo, skipBrowserRedirect: isDesktopHost },
  });
  if (error) {
    ui.alert(error.message);
    return;
  }
  if (isDesktopHost) openUrl(data.url).catch((reason) => ui.alert(reason.message));
}

/** Completes a sign-in from a deep link carrying the tokens in its fragment. */
export async function handleAuthRedirect(address) {
  const text = String(address ?? '');
  const hash = text.indexOf('#');
  if (hash < 0 || !backendClient) return;
  const params = new URLSearchParams(text.slice(hash + 1));
  const accessToken = params.get('access_token');
  const refreshToken = params.get('refresh_token');
  if (!accessToken || !refreshToken) return;
  const { error } = await backendClient.auth.setSession({ access_token: accessToken, refresh_token: refreshToken });
  if (error) {
    ui.alert(error.message);
    return;
  }
  try {
    await invoke('show_quick_add_window_command');
  } catch (reason) {
    console.log('show_quick_add_window_command is unavailable:', reason);
  }
}

/** Signs out after the user confirms; returns whether it happened. */
export async function signOut() {
  if (!window.confirm(TEXT.signOutConfirm)) return false;
  await backendClient.auth.signOut();
  return true;
}
