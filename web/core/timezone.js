// Time-zone detection and combination: of the zones saved by this device and by the other
// kind of device, the settings row's `timezone` is the one furthest ahead of UTC right now.

/**
 * Minutes east of UTC from a short offset name; anything unreadable counts as 0.
 *   "GMT+3" → 180, "GMT-4:30" → -270, "GMT" → 0, "UTC+1" → 0
 */
export function parseShortOffset(name) {
  const match = /^GMT([+\-\u2212])(\d{1,2})(?::(\d{2}))?$/.exec(String(name ?? ''));
  if (!match) return 0;
  const minutes = Number(match[2]) * 60 + Number(match[3] ?? 0);
  return match[1] === '+' ? minutes : -minutes;
}

/** The current offset of an IANA zone in minutes; an unknown zone counts as 0. */
export function zoneOffsetMinutes(zone, instant = new Date()) {
  try {
    const parts = new Intl.DateTimeFormat('en-US', { timeZone: zone, timeZoneName: 'shortOffset' }).formatToParts(instant);
    return parseShortOffset(parts.find((part) => part.type === 'timeZoneName')?.value);
  } catch {
    return 0;
  }
}

/** Of the zones given (the active one first), the one with the greatest offset; a tie keeps the first. */
export function combineZones(active, other, instant = new Date()) {
  let best = null;
  let bestOffset = -Infinity;
  for (const zone of [active, other]) {
    if (!zone) continue;
    const offset = zoneOffsetMinutes(zone, instant);
    if (offset > bestOffset) {
      best = zone;
      bestOffset = offset;
    }
  }
  return best;
}

/** The zone the platform reports, "UTC" when it reports none. */
export function detectedZone() {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

/**
 * What loading the settings row means for the zones: the active and other zones, and the
 * write to make ({ update } for an existing row, { insert } when there is none, or nothing).
 * platformColumn is this program's column ("timezone_desktop"); otherColumn the other device's.
 */
export function planZones(row, { platformColumn, otherColumn, detected, userId, instant = new Date() }) {
  const active = row?.[platformColumn] || detected;
  const other = row?.[otherColumn] || null;
  const combined = combineZones(active, other, instant);
  if (!row) return { active, other, write: { insert: { user_id: userId, timezone: combined || active, [platformColumn]: active } } };
  const update = {};
  if (!row[platformColumn]) update[platformColumn] = active;
  if (combined !== row.timezone) update.timezone = combined;
  return { active, other, write: Object.keys(update).length ? { update } : null };
}
