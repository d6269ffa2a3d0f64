// Tells the other windows about task changes; a window that misses one catches up at its next reload.
import { emit } from './bridge.js';

export function broadcastTaskChanged(id, patch) {
  emit('task-changed', { id, patch }).catch(() => {});
}

export function broadcastTaskDeleted(id) {
  emit('task-deleted', { id }).catch(() => {});
}
