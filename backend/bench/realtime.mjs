// Realtime latency: 50 subscribers (windows of one user) on the app's db-changes channel;
// 1,000 committed task updates, one after another; the latency of each delivered message
// is its arrival time minus the change's commit timestamp.
import { createClient, signIn, startBackend } from '../tests/support/backend.mjs';

const SUBSCRIBERS = Number(process.env.SUBSCRIBERS ?? 50);
const CHANGES = Number(process.env.CHANGES ?? 1000);

const backend = await startBackend();
try {
  const session = await signIn(backend, 'bench-realtime@example.com');
  const writer = createClient(backend, session);
  const id = crypto.randomUUID();
  await writer.from('tasks').insert({ id, user_id: session.user.id, title: 'bench', due_date: '2026-06-01' });

  const latencies = [];
  let received = 0;
  const clients = [];
  for (let i = 0; i < SUBSCRIBERS; i++) {
    const db = createClient(backend, session);
    await db.auth.getSession();
    const channel = db.channel(`db-changes-${session.user.id}`);
    channel.on('postgres_changes', { event: '*', schema: 'public', table: 'tasks', filter: `user_id=eq.${session.user.id}` }, (p) => {
      received++;
      latencies.push(Date.now() - Date.parse(p.commit_timestamp));
    });
    await new Promise((resolve, reject) => channel.subscribe((s, err) => (s === 'SUBSCRIBED' ? resolve() : s !== 'CLOSED' && reject(err ?? new Error(s)))));
    clients.push(db);
  }

  const started = Date.now();
  for (let i = 0; i < CHANGES; i++) {
    const { error } = await writer.from('tasks').update({ sort_order: i }).eq('id', id);
    if (error) throw new Error(error.message);
  }
  const expected = SUBSCRIBERS * CHANGES;
  const deadline = Date.now() + 30000;
  while (received < expected && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  const seconds = (Date.now() - started) / 1000;

  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))];
  console.log(`subscribers ${SUBSCRIBERS}, changes ${CHANGES}, delivered ${received}/${expected} in ${seconds.toFixed(1)} s`);
  console.log(`latency commit → subscriber: p50 ${pct(0.5)} ms, p95 ${pct(0.95)} ms, p99 ${pct(0.99)} ms, max ${latencies.at(-1)} ms`);
  await Promise.all(clients.map((c) => c.removeAllChannels()));
  await writer.removeAllChannels();
} finally {
  await backend.stop();
}
process.exit(0);
