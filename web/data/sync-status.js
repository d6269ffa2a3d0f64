// What the header strip and the network toast say about the journal's state.
import { TEXT } from './constants.js';

/** The status text and whether it shows an error. */
export function syncStatusView({ pending, online, error }) {
  if (error) return { text: error, isError: true };
  if (pending > 0) return { text: TEXT.waitingToSync + pending, isError: false };
  return { text: online ? TEXT.saved : TEXT.offline, isError: false };
}

/**
 * Decides the toast for a state change: "connection lost" once per loss (re-armed when the
 * connection returns), and every new stop reason with a Retry action.
 * Returns { armed, toast } where toast is null or { text, action }.
 */
export function nextSyncToast(previous, state, armed) {
  let toast = null;
  let nextArmed = armed;
  if (state.online) nextArmed = true;
  else if (armed) {
    toast = { text: TEXT.connectionLost, action: null };
    nextArmed = false;
  }
  if (state.error && state.error !== previous?.error) toast = { text: state.error, action: TEXT.retry };
  return { armed: nextArmed, toast };
}
