// A build without its backend settings stops at the sign-in screen and says why.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWeb, launchBrowser, removeDir, serveWeb } from './support/browser.mjs';

let site;
let browser;

before(async () => {
  site = await serveWeb(await buildWeb({ url: '', publishableKey: '' }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (site) await removeDir(site.dir);
});

test('without backend settings the sign-in screen explains the missing settings', { timeout: 60_000 }, async () => {
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
  await page.goto(site.url, { timeout: 15_000 });
  await page.locator('#authGate').waitFor({ state: 'visible', timeout: 10_000 });
  assert.equal(await page.locator('#authGate h1').textContent(), 'Sign in to Norvane');
  assert.equal(await page.locator('#authMessage').textContent(), 'Supabase env is missing in the desktop app (apps/desktop/.env).');
  await page.locator('#loginBtn').click();
  await page.waitForFunction(() => true, null, { timeout: 1_000 });
  assert.deepEqual(dialogs, ['Supabase desktop env is missing. Fill apps/desktop/.env.']);
  const fontsLoaded = await page.evaluate(async () => {
    await document.fonts.load('16px Inter');
    return [...document.fonts].some((face) => face.family.replaceAll('"', '') === 'Inter' && face.status === 'loaded');
  });
  assert.ok(fontsLoaded, 'the shipped font loads from the page\'s own origin');
  await page.close();
});
