// Local calendar helpers: date keys (YYYY-MM-DD of the local day) and clock texts.

const pad = (value) => String(value).padStart(2, '0');

/** YYYY-MM-DD of a date's local year, month and day. */
export function dateKey(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** Local midnight of today plus n days. */
export function dayFromToday(days, today = new Date()) {
  return new Date(today.getFullYear(), today.getMonth(), today.getDate() + days);
}

/** HH:MM of a date in local time. */
export function clockText(date) {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** The same local time of day a number of calendar days later. */
export function addLocalDays(date, days) {
  const result = new Date(date.getTime());
  result.setDate(result.getDate() + days);
  return result;
}
