// The loading bar, shown while any wrapped step runs.
import { ui } from './ui.js';

let running = 0;

export async function withLoadingBar(step) {
  running += 1;
  ui.setLoading(true);
  try {
    return await step();
  } finally {
    running = Math.max(0, running - 1);
    if (running === 0) ui.setLoading(false);
  }
}
