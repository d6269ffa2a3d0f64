// The page's side of the shell bridge, injected before any page script runs. The shell
// replaces the two placeholders: the window's label and whether a test observes events.
(() => {
  'use strict';
  if (window.__NORVANE_BRIDGE__) return;

  const label = __NORVANE_LABEL__;
  const observed = __NORVANE_OBSERVED__;
  const channels = window.webkit.messageHandlers;
  const listeners = new Map();

  // Resolves with the command's JSON result, rejects with its error text.
  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(`Invalid arguments: ${error.message}`);
    }
    return channels.norvane.postMessage(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  // Each call gets its own registration, so the same handler listening twice is removed
  // one registration at a time.
  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    const name = String(event);
    const registration = { handler };
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(registration);
    return () => {
      listeners.get(name)?.delete(registration);
    };
  }

  // Called by the shell. One failing handler must not keep the others from the event.
  function dispatch(event, payload) {
    if (observed) channels.norvaneObserver.postMessage(JSON.stringify({ event, payload }));
    const registrations = listeners.get(event);
    if (!registrations) return;
    for (const { handler } of [...registrations]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__NORVANE_BRIDGE__', {
    value: Object.freeze({ label, invoke, listen, dispatch }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
