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
      'listen background-changed',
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

test('the page runs under the served policy: inline handlers are refused', async () => {
  const page = await open(answers());
  await page.page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<img src="/icon.png" onload="window.__ran = true">');
  });
  await page.page.waitForFunction(() => window.__problems.length > 0);
  assert.equal(await page.page.evaluate(() => window.__ran), undefined);
  assert.match((await page.problems())[0], /^policy: script-src/);
});

test('when the overview fails at start nothing more loads, and Refresh then reads only overview and preview', async () => {
  const files = [fileView({ character: 'Thrall', realm: 'Silvermoon' })];
  const page = await open(
    answers({ get_overview: [{ error: 'broken' }, { ok: overview(files) }] }),
    { started: false },
  );
  await page.waitForCall('get_overview');
  await page.settle();
  assert.deepEqual(await page.names(), ['get_overview']);
  assert.equal(await page.html('#account'), '');
  assert.equal(await page.html('#files'), '');
  assert.deepEqual(await page.problems(), ['rejection: broken']);

  await page.click('#refresh');
  assert.deepEqual(await page.names(), ['get_overview', 'get_overview', 'preview']);
  assert.equal(await page.html('#account'), '');
  assert.match(await page.text('#files'), /Thrall/);
});

test('a queued automatic upload says how many minutes remain, rounding halves up and never below one', async () => {
  const page = await open(answers());
  const cases = [
    [0, '1 minute'],
    [29, '1 minute'],
    [89, '1 minute'],
    [90, '2 minutes'],
    [149, '2 minutes'],
    [150, '3 minutes'],
    [180, '3 minutes'],
    [900, '15 minutes'],
    [3600, '60 minutes'],
    [12345 * 60, '12,345 minutes'],
  ];
  for (const [seconds, minutes] of cases) {
    await page.emit('auto-upload-queued', seconds);
    assert.deepEqual(await page.message(), {
      hidden: false,
      kind: 'good',
      html: `The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about ${minutes}).`,
      text: `The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about ${minutes}).`,
    }, `${seconds} s`);
  }
});

test('an automatic upload event shows its result or its error, then reads the list again', async () => {
  const result = {
    paths: ['/a'], statuses: [], sentCharacters: 1, sentSources: ['Stats'], sent: { session: 2 }, warnings: [],
  };
  const cases = [
    // [payload, message kind or null for "unchanged", start of the message's text]
    [{ paths: ['/a'], result: null, error: null }, null, null],
    [{ paths: ['/a'], result: null, error: '' }, null, null],
    [{ paths: ['/a'], result: null, error: 'Couldn\'t reach the site: <timeout> & "more"' }, 'bad',
      'Auto-upload failed: Couldn\'t reach the site: <timeout> & "more"'],
    [{ paths: ['/a'], result, error: 'ignored' }, 'good', 'Auto-uploaded Stats for 1 character: 2 new sessions sent.'],
  ];
  for (const [payload, kind, text] of cases) {
    const page = await open(answers());
    await page.emit('auto-upload-queued', 180);
    const before = await page.message();
    await page.emit('auto-upload', payload);
    const after = await page.message();
    if (kind === null) {
      assert.deepEqual(after, before);
    } else {
      assert.equal(after.kind, kind);
      assert.ok(after.text.startsWith(text), after.text);
    }
    assert.deepEqual((await page.names()).slice(-2), ['get_overview', 'preview']);
    assert.equal((await page.calls('get_overview')).length, 2);
  }
});

test('one message at a time: the next replaces the text and the class of the last', async () => {
  const page = await open(answers());
  await page.emit('auto-upload', { paths: [], result: null, error: 'first' });
  await page.emit('auto-upload-queued', 60);
  const message = await page.message();
  assert.equal(message.kind, 'good');
  assert.ok(!message.text.includes('first'));
  assert.equal(await page.page.locator('#message').getAttribute('class'), 'good');
});
