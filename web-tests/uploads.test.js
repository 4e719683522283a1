// Uploads started from the page and the summary of every upload result.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePage } from './support/harness.js';
import { answers, characterView, count, fileRow, fileView, overview, preview, signedOut } from './support/records.js';

const { open } = usePage();

const stats = fileView({ character: 'Thrall', realm: 'R' });
const guild = fileView({ source: 'guild' });
const other = fileView({ character: 'Jaina', realm: 'R', account: 'OTHER' });
const files = [guild, stats, other];
const fresh = (guid, name) => characterView({ guid, name, knownToSite: false, counts: [count('session', 2, 2)] });
const rows = [fileRow(guild, [fresh('G', 'Thrall')]), fileRow(stats, [fresh('G', 'Thrall')]), fileRow(other, [fresh('J', 'Jaina')])];
const listing = { get_overview: { ok: overview(files) }, preview: { ok: preview(rows) } };

function result(more = {}) {
  return { paths: [], statuses: [], sentCharacters: 0, sentSources: [], sent: {}, warnings: [], ...more };
}

function status(more = {}) {
  return {
    id: 'u1', status: 'processed', url: 'https://orvane.gg/api/uploads/u1', charactersCount: 1,
    rejections: {}, conflicts: [], error: null, ...more,
  };
}

const link = '<button id="open-my-data" class="link">See it on the site</button>.';
const groupButton = '#files .file:first-child [data-upload]';

test('an upload marks its group as uploading until it answers, then shows the summary and reads the list again', async () => {
  const page = await open(answers({ ...listing, upload: { hold: true } }));
  await page.page.click(groupButton);
  await page.waitForHeld('upload');
  await page.settle();
  assert.deepEqual((await page.calls('upload')).map((call) => call.args), [{ paths: [guild.path, stats.path] }]);
  const state = () =>
    page.page.$$eval('#files .file', (groups) =>
      groups.map((group) => [
        group.querySelector('[data-upload]').textContent,
        group.querySelector('[data-upload]').disabled,
        [...group.querySelectorAll('input')].every((box) => box.disabled),
      ]),
    );
  assert.deepEqual(await state(), [['Uploading…', true, true], ['Upload', false, false]]);

  await page.release('upload', {
    ok: result({ paths: [stats.path], statuses: [status()], sentCharacters: 1, sentSources: ['Stats'], sent: { session: 2 } }),
  });
  assert.deepEqual(await page.message(), {
    hidden: false,
    kind: 'good',
    html: `Uploaded Stats for 1 character: <strong>2 new sessions</strong> sent. ${link}`,
    text: 'Uploaded Stats for 1 character: 2 new sessions sent. See it on the site.',
  });
  assert.deepEqual((await page.names()).slice(-3), ['upload', 'get_overview', 'preview']);
  assert.deepEqual(await state(), [['Upload', false, false], ['Upload', false, false]]);

  // The summary's link opens the user's data like the header's button.
  await page.answer('open_my_data', { ok: null });
  await page.click('#message #open-my-data');
  assert.equal((await page.calls('open_my_data')).length, 1);
});

test('the summary of a manual upload: sentence, items in order, classes and escaping', async () => {
  const cases = [
    {
      name: 'pending, two sources, two items in the order of sent',
      result: result({
        statuses: [status({ status: 'pending', error: 'not shown' })], sentCharacters: 2, sentSources: ['Guild', 'Stats'],
        sent: { 'path segment': 12, session: 3 },
      }),
      kind: 'good',
      html: "Uploaded Guild and Stats for 2 characters: <strong>12 new path segments</strong> and 3 new sessions sent. The site is still processing it; it'll show up shortly. " + link,
    },
    {
      name: 'three sources, nothing above 0',
      result: result({ sentCharacters: 1, sentSources: ['Fishing', 'Guild', '<Stats & co>'], sent: { session: 0 } }),
      kind: 'good',
      html: `Uploaded Fishing, Guild and &lt;Stats &amp; co&gt; for 1 character. ${link}`,
    },
    {
      name: 'large numbers are grouped, the catch label takes "es"',
      result: result({ sentCharacters: 1234, sentSources: ['Fishing'], sent: { catch: 5, 'path segment': 12345 } }),
      kind: 'good',
      html: `Uploaded Fishing for 1,234 characters: <strong>5 new catches</strong> and 12,345 new path segments sent. ${link}`,
    },
    {
      name: 'issues in their order: conflicts, gaps, rejections, warnings',
      result: result({
        statuses: [
          status({
            rejections: { too_old: 2, 'bad_<zone>': 1500 }, gapsCount: 1,
            conflicts: [{ guid: 'a', name: '<Thrall & "co">', reason: 'character_claimed' }],
          }),
          status({ rejections: null, gapsCount: 'three', conflicts: [{ guid: 'b', name: 'Jaina', reason: 'made_up' }] }),
          status({ rejections: { too_old: 1 }, conflicts: [{ guid: 'c', name: 'Rexxar', reason: 'unknown_game' }] }),
        ],
        sentCharacters: 3, sentSources: ['Stats'], sent: { session: 1 },
        warnings: ['Guild: account X: Couldn\'t read the file: <gone> & "lost"'],
      }),
      kind: 'warn',
      html:
        `Uploaded Stats for 3 characters: <strong>1 new session</strong> sent. ${link}<ul>` +
        '<li>&lt;Thrall &amp; "co"&gt; wasn\'t saved: this character belongs to another Battle.net account.</li>' +
        "<li>Jaina wasn't saved: the site turned it away.</li>" +
        "<li>Rexxar wasn't saved: its fishing file doesn't say which version of WoW it's from (update Orvane Fishing, then log in once).</li>" +
        '<li>1 gap in the travel path: the addon dropped its oldest path data before it was uploaded. Upload more often to avoid this.</li>' +
        '<li>3 left out: too old.</li><li>1500 left out: bad &lt;zone&gt;.</li>' +
        '<li>Guild: account X: Couldn\'t read the file: &lt;gone&gt; &amp; "lost"</li></ul>',
    },
    {
      name: 'a failed status shows only the first failure',
      result: result({
        statuses: [status(), status({ status: 'failed', error: 'Bad <data> & "more"\n  line two' }), status({ status: 'failed', error: 'second' })],
        sentCharacters: 2, sentSources: ['Stats'], sent: { session: 2 }, warnings: ['w'],
      }),
      kind: 'bad',
      html: 'Bad &lt;data&gt; &amp; "more"\n  line two',
    },
    {
      name: 'a failed status without an error',
      result: result({ statuses: [status({ status: 'failed' })], sentCharacters: 1 }),
      kind: 'bad',
      html: "The site couldn't process the upload.",
    },
    {
      name: 'a failed status with an empty error',
      result: result({ statuses: [status({ status: 'failed', error: '' })], sentCharacters: 1 }),
      kind: 'bad',
      html: '',
    },
    {
      name: 'nothing sent',
      result: result({ statuses: [status({ conflicts: [{ guid: 'a', name: 'X', reason: 'other_game' }], rejections: { r: 1 } })] }),
      kind: 'good',
      html: 'Nothing new to upload: the site already has everything.',
    },
    {
      name: 'nothing sent, with a warning',
      result: result({ warnings: ['Stats: Thrall (PvP): <broken> & gone'] }),
      kind: 'warn',
      html: 'Nothing new to upload: the site already has everything.<ul><li>Stats: Thrall (PvP): &lt;broken&gt; &amp; gone</li></ul>',
    },
  ];
  const page = await open(answers(listing));
  for (const { name, result, kind, html } of cases) {
    await page.answer('upload', { ok: result });
    await page.click(groupButton);
    const message = await page.message();
    assert.deepEqual([message.kind, message.html], [kind, html], name);
  }
});

test('an automatic upload that sent nothing shows nothing, unless it has warnings', async () => {
  const page = await open(answers(listing));
  await page.emit('auto-upload-queued', 120);
  const queued = await page.message();
  await page.emit('auto-upload', { paths: [stats.path], result: result(), error: null });
  assert.deepEqual(await page.message(), queued);
  await page.emit('auto-upload', { paths: [stats.path], result: result({ warnings: ['<w>'] }), error: null });
  assert.deepEqual(await page.message(), {
    hidden: false, kind: 'warn',
    html: 'Nothing new to upload: the site already has everything.<ul><li>&lt;w&gt;</li></ul>',
    text: 'Nothing new to upload: the site already has everything.<w>',
  });
  await page.emit('auto-upload', {
    paths: [stats.path], result: result({ sentCharacters: 1, sentSources: ['Fishing', 'Guild', 'Stats'] }), error: null,
  });
  assert.equal((await page.message()).text, 'Auto-uploaded Fishing, Guild and Stats for 1 character. See it on the site.');
});

test('a failed upload shows its text, and re-reads the account only when the text says "signed out"', async () => {
  const cases = [
    ['The uploader is signed out. Sign in again.', true, 'The uploader is signed out. Sign in again.'],
    ['The uploader is Signed Out.', false, 'The uploader is Signed Out.'],
    ['A file is no longer there. <Refresh> & "retry"', false, 'A file is no longer there. &lt;Refresh&gt; &amp; "retry"'],
    [{ code: 7, why: '<x>' }, false, '{"code":7,"why":"&lt;x&gt;"}'],
  ];
  for (const [failure, rereads, html] of cases) {
    const page = await open(answers({ ...listing, upload: { error: failure }, get_account: [{ ok: answers().get_account.ok }, { ok: signedOut }] }));
    await page.click(groupButton);
    const message = await page.message();
    assert.deepEqual([message.kind, message.html], ['bad', html]);
    const names = await page.names();
    assert.deepEqual(names.slice(names.indexOf('upload')), rereads
      ? ['upload', 'get_account', 'get_overview', 'preview']
      : ['upload', 'get_overview', 'preview']);
    if (rereads) {
      assert.equal(await page.text('#account'), 'Sign in with Battle.net');
      assert.equal(await page.page.locator(groupButton).isDisabled(), true);
    }
  }
});

test('two groups can upload at once; each leaves the uploading state on its own answer', async () => {
  const page = await open(answers({ ...listing, upload: { hold: true }, preview: [listing.preview, { hold: true }] }));
  await page.page.click(groupButton);
  await page.page.click('#files .file:nth-child(2) [data-upload]');
  await page.waitForCall('upload', 2);
  await page.settle();
  const texts = () => page.page.$$eval('[data-upload]', (buttons) => buttons.map((b) => b.textContent));
  assert.deepEqual(await texts(), ['Uploading…', 'Uploading…']);
  await page.release('upload', { ok: result({ sentCharacters: 1, sentSources: ['Stats'], sent: {} }) });
  // The refresh after the first answer reads the files again; the other group is still uploading.
  assert.deepEqual((await page.page.$$eval('.chars', (lists) => lists.map((l) => l.textContent))), ['Reading files…', 'Reading files…']);
  assert.deepEqual(await texts(), ['Upload', 'Uploading…']);
});
