// The realtime change feeds of the signed-in user: row changes of the user's tables, and the
// team channel. Realtime delivers each change at most once and replays nothing missed while
// the connection was down, so a channel that joins again after a loss asks for one reload.
import { FEED_TABLES } from './constants.js';
import { backendClient } from './backend.js';

let dbChannel = null;
let teamChannel = null;

/** Reports "SUBSCRIBED" after an earlier one as a re-join. */
function watchJoins(onRejoin, onProblem) {
  let joined = false;
  return (status, error) => {
    if (status === 'SUBSCRIBED') {
      if (joined) onRejoin();
      joined = true;
    } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') {
      onProblem?.(status, error);
    }
  };
}

/**
 * Subscribes the db-changes feed of userId; every change calls onChange. cancel is run
 * first with the old channel (it drops a pending reload).
 */
export function subscribeDbChanges(userId, { onChange, cancel }) {
  unsubscribeDbChanges(cancel);
  if (!userId || !backendClient) return;
  const channel = backendClient.channel(`db-changes-${userId}`);
  for (const table of FEED_TABLES) {
    channel.on('postgres_changes', { event: '*', schema: 'public', table, filter: `user_id=eq.${userId}` }, () => onChange());
  }
  channel.subscribe(watchJoins(onChange, (status, error) => console.warn('Realtime subscription problem:', status, error)));
  dbChannel = channel;
}

export function unsubscribeDbChanges(cancel = () => {}) {
  cancel();
  if (!dbChannel) return;
  backendClient.removeChannel(dbChannel);
  dbChannel = null;
}

// The team chat reacts to these; until it is built they do nothing.
export const teamHandlers = {
  onMessageInserted: () => {},
  onMessageUpdated: () => {},
  onMemberChanged: () => {},
  onRejoin: () => {},
};

export function subscribeTeamFeed(userId) {
  if (teamChannel) {
    backendClient.removeChannel(teamChannel);
    teamChannel = null;
  }
  if (!userId || !backendClient) return;
  teamChannel = backendClient.channel(`team-${userId}`)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'team_messages' }, (change) => teamHandlers.onMessageInserted(change.new))
    .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'team_messages' }, (change) => teamHandlers.onMessageUpdated(change.new))
    .on('postgres_changes', { event: '*', schema: 'public', table: 'team_members' }, (change) => teamHandlers.onMemberChanged(change))
    .subscribe(watchJoins(() => teamHandlers.onRejoin(), null));
}
