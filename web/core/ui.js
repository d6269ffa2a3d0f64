// What the app core asks of the views. The frame fills these in when it builds the page, so
// the core never reaches into the page's markup itself.
export const ui = {
  renderActiveTab: () => {},
  renderTasks: () => {},
  applyChrome: () => {},
  fitDayCount: async () => {},
  refitPadding: () => {},
  applyCustomLabel: () => {},
  applyNavBar: () => {},
  setLoading: () => {},
  closeEditor: () => {},
  hideUndoNotice: () => {},
  /** Date keys of the days the Tasks tab shows. */
  shownDays: () => [],
  alert: (message) => globalThis.alert?.(message),
  showAuthGate: () => {},
  hideAuthGate: () => {},
  showTasksTab: () => {},
  focusQuickAdd: () => {},
  openTaskInWindow: async () => {},
  // Filled in by the capture, dictation, quick-capture and team chat features.
  captureScreenshotText: () => {},
  startDictation: () => {},
  captureContact: () => {},
  createTaskFromText: () => {},
  openConversation: () => {},
};
