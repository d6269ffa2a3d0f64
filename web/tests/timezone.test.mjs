import { test } from 'node:test';
import assert from 'node:assert/strict';
import { combineZones, parseShortOffset, planZones, zoneOffsetMinutes } from '../core/timezone.js';

test('short offset names give signed minutes; anything else counts as 0', () => {
  const cases = [
    ['GMT+3', 180], ['GMT-4', -240], ['GMT+5:30', 330], ['GMT-4:30', -270], ['GMT+14', 840],
    ['GMT−3', -180], ['GMT', 0], ['UTC+2', 0], ['GMT+', 0], ['GMT+123', 0], ['', 0], [undefined, 0],
  ];
  for (const [name, minutes] of cases) assert.equal(parseShortOffset(name), minutes, String(name));
});

test('zones are compared by their offset at the given instant', () => {
  const winter = new Date('2026-01-15T12:00:00Z');
  const summer = new Date('2026-07-15T12:00:00Z');
  assert.equal(zoneOffsetMinutes('Asia/Kolkata', winter), 330);
  assert.equal(zoneOffsetMinutes('America/New_York', summer), -240);
  assert.equal(zoneOffsetMinutes('Not/AZone', winter), 0);
  assert.equal(combineZones('Europe/London', 'Europe/Moscow', winter), 'Europe/Moscow');
  assert.equal(combineZones('Europe/Moscow', 'Europe/London', winter), 'Europe/Moscow');
  assert.equal(combineZones('Europe/London', 'Africa/Abidjan', winter), 'Europe/London', 'a tie keeps the active zone');
  assert.equal(combineZones('Europe/London', 'Africa/Abidjan', summer), 'Europe/London');
  assert.equal(combineZones('America/New_York', null, winter), 'America/New_York');
});

test('loading settings fills the missing zone columns and the combined zone', () => {
  const instant = new Date('2026-01-15T12:00:00Z');
  const options = { platformColumn: 'timezone_desktop', otherColumn: 'timezone_mobile', detected: 'Europe/Berlin', userId: 'u', instant };
  assert.deepEqual(planZones(null, options).write, { insert: { user_id: 'u', timezone: 'Europe/Berlin', timezone_desktop: 'Europe/Berlin' } });
  assert.deepEqual(planZones({ timezone: null, timezone_desktop: null, timezone_mobile: null }, options).write,
    { update: { timezone_desktop: 'Europe/Berlin', timezone: 'Europe/Berlin' } });
  const phoneAhead = { timezone: 'Europe/Berlin', timezone_desktop: 'Europe/Berlin', timezone_mobile: 'Asia/Tokyo' };
  assert.deepEqual(planZones(phoneAhead, options), { active: 'Europe/Berlin', other: 'Asia/Tokyo', write: { update: { timezone: 'Asia/Tokyo' } } });
  const settled = { timezone: 'Asia/Tokyo', timezone_desktop: 'America/Chicago', timezone_mobile: 'Asia/Tokyo' };
  assert.equal(planZones(settled, options).write, null, 'the stored desktop zone wins over the detected one');
  assert.equal(planZones(settled, options).active, 'America/Chicago');
});
