// The page's start, its shared routines as the user meets them, and the three events.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePage } from './support/harness.js';
import { answers, characterView, count, fileRow, fileView, overview, preview } from './support/records.js';

const { open } = usePage();

test('starts by subscribing, then loads overview, background, account and preview in turn, then checks for updates', async () => {
  const page = await open(answers());
  const calls = await page.page.evaluate(() => window.__standIn.calls);
  assert.deepEqual(
    calls.map((call) => (call.name === 'event.listen' ? `listen ${call.args.event}` : call.name)),
    [
      'listen auto-upload',
      'listen auto-upload-queued',
      'listen auto-upload-changed',
      'get_overview',
      'get_background',
      'get_account',
      'preview',
      'check_for_update',
    ],
  );
  assert.ok(calls.filter((call) => call.name !== 'event.listen').every((call) => JSON.stringify(call.args) === '{}'));
  assert.deepEqual(await page.problems(), []);
});
