// The characters list: groups of files, merged characters with their modules, problem
// rows, include boxes and the upload button's state.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePage } from './support/harness.js';
import {
  answers,
  characterView,
  count,
  fileRow,
  fileView,
  overview,
  preview,
  signedOut,
} from './support/records.js';

const { open } = usePage();

const emptyText =
  'No Orvane files found. Use “Add WoW folder…” to point at your World of Warcraft folder. ' +
  "A character's file appears after you log in with Orvane Stats installed, then log out or /reload.";

// What a user reads of each group: title, last upload, button and rows.
async function groups(page) {
  return page.page.$$eval('#files .file', (files) =>
    files.map((file) => ({
      title: file.querySelector('.file-title').textContent,
      last: file.querySelector('.file-head .muted').textContent,
      button: file.querySelector('[data-upload]').textContent,
      disabled: file.querySelector('[data-upload]').disabled,
      upload: JSON.parse(file.querySelector('[data-upload]').getAttribute('data-upload')),
      rows: [...file.querySelectorAll('.chars > li')].map((li) =>
        li.classList.contains('char')
          ? li.querySelector('.char-toggle').textContent
          : `${li.className}: ${li.textContent}`,
      ),
    })),
  );
}

test('with no files the list shows only its hint, whether the preview is loaded, failed or pending', async () => {
  for (const previewAnswer of [{ ok: preview() }, { error: 'nope' }, { hold: true }]) {
    const page = await open(answers({ preview: previewAnswer }), { started: false });
    await page.waitForCall('preview');
    await page.settle();
    assert.equal(await page.html('#files'), `<p class="muted">${emptyText}</p>`);
  }
});

test('files are grouped by game folder and account, in the order of their first file', async () => {
  const files = [
    fileView({ gameFolder: '_retail_', account: 'ONE', character: 'A', realm: 'R', lastUploaded: 1700000000 }),
    fileView({ gameFolder: '_retail_', account: 'TWO', character: 'B', realm: 'R' }),
    fileView({ gameFolder: '_retail_', account: 'ONE', source: 'guild', lastUploaded: 1700000600 }),
    fileView({ gameFolder: '_classic_era_', account: 'ONE', character: 'C', realm: 'R', lastUploaded: 0 }),
    fileView({ gameFolder: '_my <"odd"> & folder_', account: "O'NE & <two>", character: 'D', realm: 'R' }),
  ];
  const page = await open(
    answers({ get_overview: { ok: overview(files) }, preview: { hold: true } }),
    { started: false },
  );
  await page.waitForHeld('preview');
  await page.settle();
  const shown = await groups(page);
  assert.deepEqual(
    shown.map((group) => [group.title, group.last, group.rows]),
    [
      ['Retail · ONE', 'Last uploaded 11/14/2023, 10:23:20 PM', ['muted: Reading files…']],
      ['Retail · TWO', 'Last uploaded never', ['muted: Reading files…']],
      ['Classic Era · ONE', 'Last uploaded never', ['muted: Reading files…']],
      ['_my <"odd"> & folder_ · O\'NE & <two>', 'Last uploaded never', ['muted: Reading files…']],
    ],
  );
  assert.ok(shown.every((group) => group.disabled && group.button === 'Upload'));
});

test('a character met in several files of a group is one row whose modules follow the sources', async () => {
  const guild = fileView({ source: 'guild' });
  const stats = fileView({ character: 'Thrall', realm: 'Silvermoon' });
  const extra = fileView({ source: 'extra' });
  const fishing = fileView({ source: 'fishing' });
  const files = [extra, fishing, guild, stats];
  const rows = [
    fileRow(extra, [characterView({ guid: 'G1', name: 'Extra name', counts: [count('thing', 1)] })]),
    fileRow(fishing, [characterView({ guid: 'G2', name: 'Fisher', counts: [count('catch', 2)] })]),
    fileRow(guild, [
      characterView({ guid: 'G1', name: 'Thrall (guild)', realm: 'Other', counts: [count('profession update', 4)] }),
    ]),
    fileRow(stats, [characterView({ guid: 'G1', name: 'Thrall', counts: [count('session', 1), count('path segment', 3)] })]),
  ];
  const page = await open(answers({ get_overview: { ok: overview(files) }, preview: { ok: preview(rows) } }));
  assert.deepEqual((await groups(page))[0].rows, ['Extra name Silvermoon' + 'Stats · Guild · extra', 'Fisher SilvermoonFishing']);

  await page.click('[data-toggle="_retail_|ACCOUNT|G1"] .twisty svg');
  const modules = await page.page.$$eval('.char.open .modules li', (items) => items.map((li) => li.textContent));
  assert.deepEqual(modules, ['Stats1 session', 'Guild4 profession updates', 'extra1 thing']);
  const toggle = page.page.locator('[data-toggle="_retail_|ACCOUNT|G1"]');
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  assert.equal(await toggle.getAttribute('title'), 'Hide modules');

  await page.click('[data-toggle="_retail_|ACCOUNT|G1"]');
  assert.equal(await page.page.locator('.char.open').count(), 0);
  assert.equal(await toggle.getAttribute('title'), 'Show modules');

  // Text outside every button does nothing.
  await page.click('.file-title');
  assert.equal(await page.page.locator('.char.open').count(), 0);
});

test('the same character under two accounts gives two rows, and a row stays open across a refresh', async () => {
  const one = fileView({ account: 'ONE', character: 'Thrall', realm: 'R' });
  const two = fileView({ account: 'TWO', character: 'Thrall', realm: 'R' });
  const view = characterView({ guid: 'G', name: 'Thrall', counts: [count('session', 2)] });
  const page = await open(
    answers({ get_overview: { ok: overview([one, two]) }, preview: { ok: preview([fileRow(one, [view]), fileRow(two, [view])]) } }),
  );
  await page.click('[data-toggle="_retail_|TWO|G"]');
  const open_ = () => page.page.$$eval('.char', (rows) => rows.map((row) => row.classList.contains('open')));
  assert.deepEqual(await open_(), [false, true]);
  await page.click('#refresh');
  assert.deepEqual(await open_(), [false, true]);
});

test('counts read with the plural rule and new records show only when compared with the site', async () => {
  const stats = fileView({ character: 'Thrall', realm: 'R' });
  const fishing = fileView({ source: 'fishing' });
  const guild = fileView({ source: 'guild' });
  const rows = (excludedGuild) => [
    fileRow(fishing, [characterView({ guid: 'G', name: 'Thrall', counts: [count('catch', 2, 1)] })]),
    fileRow(guild, [characterView({ guid: 'G', name: 'Thrall', included: !excludedGuild, counts: [count('box', 5, 5)] })]),
    fileRow(stats, [characterView({ guid: 'G', name: 'Thrall', counts: [count('session', 0), count('path segment', 3, 3)] })]),
  ];
  const files = [fishing, guild, stats];
  const cases = [
    // [compared, guild excluded, row's right side, module rows, button]
    [true, false, '5 new boxes · 1 new catch', ['Stats0 sessions', 'Guild5 boxes · 5 new boxes', 'Fishing2 catches · 1 new catch'], 'Upload'],
    [true, true, '1 new catch', ['Stats0 sessions', 'Guild5 boxes · 5 new boxes', 'Fishing2 catches · 1 new catch'], 'Upload'],
    [false, false, 'Stats · Guild · Fishing', ['Stats0 sessions', 'Guild5 boxes', 'Fishing2 catches'], 'Upload'],
  ];
  for (const [compared, excluded, right, modules, button] of cases) {
    const page = await open(answers({ get_overview: { ok: overview(files) }, preview: { ok: preview(rows(excluded), compared) } }));
    await page.click('[data-toggle]');
    assert.equal(await page.text('.char-head .count'), right);
    assert.deepEqual(await page.page.$$eval('.modules li', (items) => items.map((li) => li.textContent)), modules);
    assert.equal((await groups(page))[0].button, button);
  }
});

test('the upload button follows the account, the included characters and the site', async () => {
  const a = fileView({ character: 'A', realm: 'R' });
  const b = fileView({ character: 'B', realm: 'R', path: '/wow/"quoted" & <b>.lua' });
  const files = [a, b];
  const view = (guid, more) => characterView({ guid, name: guid, counts: [count('session', 2)], ...more });
  const cases = [
    // [name, account, rows, compared, button text, disabled, upload paths]
    ['all new', undefined, [fileRow(a, [view('A', { knownToSite: false })]), fileRow(b, [view('B')])], true, 'Upload', false, [a.path, b.path]],
    ['signed out', signedOut, [fileRow(a, [view('A', { knownToSite: false })]), fileRow(b, [view('B')])], true, 'Upload', true, [a.path, b.path]],
    ['up to date', undefined, [fileRow(a, [view('A')]), fileRow(b, [view('B')])], true, 'Up to date', true, [a.path, b.path]],
    ['not compared', undefined, [fileRow(a, [view('A')]), fileRow(b, [view('B')])], false, 'Upload', false, [a.path, b.path]],
    ['a later count is new', undefined,
      [fileRow(a, [view('A', { counts: [count('session', 2), count('path segment', 3, 3)] })]), fileRow(b, [view('B')])],
      true, 'Upload', false, [a.path, b.path]],
    ['only an excluded one is new', undefined,
      [fileRow(a, [view('A', { included: false, knownToSite: false })]), fileRow(b, [view('B')])], true, 'Up to date', true, [b.path]],
    ['all excluded', undefined,
      [fileRow(a, [view('A', { included: false })]), fileRow(b, [view('B', { included: false })])], true, 'Upload', true, []],
  ];
  for (const [name, account, rows, compared, text, disabled, paths] of cases) {
    const table = answers({ get_overview: { ok: overview(files) }, preview: { ok: preview(rows, compared) } });
    if (account) table.get_account = { ok: account };
    const page = await open(table);
    const [group] = await groups(page);
    assert.deepEqual([group.button, group.disabled, group.upload], [text, disabled, paths], name);
  }
});

test('files that give no characters become problem rows after the characters', async () => {
  const ok = fileView({ character: 'Good', realm: 'R' });
  const broken = fileView({ character: 'Broken', realm: 'Tarren Mill PvP' });
  const empty = fileView({ source: 'guild' });
  const missing = fileView({ source: 'fishing' });
  const files = [broken, ok, empty, missing];
  const rows = [
    fileRow(broken, [], "The file couldn't be read as SavedVariables (unexpected '<' & more at line 1, column 2)."),
    fileRow(ok, [characterView({ guid: 'G', name: 'Good', counts: [count('session', 1, 1)] })]),
    fileRow(empty, []),
  ];
  const page = await open(answers({ get_overview: { ok: overview(files) }, preview: { ok: preview(rows) } }));
  assert.deepEqual((await groups(page))[0].rows, [
    'Good Silvermoon1 new session',
    "problem: Broken PvPThe file couldn't be read as SavedVariables (unexpected '<' & more at line 1, column 2).",
    'problem: Guild (account)No characters in this file yet',
    "problem: Fishing (account)Couldn't read this file",
  ]);
  assert.equal(await page.page.locator('.problem .count.bad-text').count(), 3);
});

test('a failed preview puts its text on every file, names sources by their ids and disables every upload', async () => {
  const files = [fileView({ source: 'guild' }), fileView({ character: 'Thrall', realm: 'R', account: 'TWO' })];
  const page = await open(
    answers({ get_overview: { ok: overview(files) }, preview: { error: 'This uploader doesn\'t know the `<x>` data.' } }),
  );
  const shown = await groups(page);
  assert.deepEqual(shown.map((group) => group.rows), [
    ['problem: guild (account)This uploader doesn\'t know the `<x>` data.'],
    ['problem: Thrall RThis uploader doesn\'t know the `<x>` data.'],
  ]);
  assert.ok(shown.every((group) => group.disabled));
  assert.deepEqual(await page.message(), { hidden: true, kind: '', html: '', text: '' });
});

test('realm names read as their kind of realm, whole words only, in the table order', async () => {
  const cases = [
    ['  Silvermoon  ', 'Silvermoon'],
    ['Argent Dawn RP PvP', 'RP-PvP'],
    ['x rppvp', 'RP-PvP'],
    ['x RP_PVP', 'RP-PvP'],
    ['x Rp-pvp', 'RP-PvP'],
    ['x RP--PvP', 'PvP'],
    ['Name_PvP', 'PvP'],
    ['Name PvP2', 'Name PvP2'],
    ['Sharpshooter', 'Sharpshooter'],
    ['HARDCORE-PvP', 'PvP'],
    ['Realm (Hardcore)', 'Hardcore'],
    ['Some PvE', 'PvE'],
    ['Moonguard RP', 'RP'],
    ['<b>&"\'</b>', '<b>&"\'</b>'],
    [null, ''],
  ];
  const file = fileView({ character: 'A', realm: 'R' });
  const views = cases.map(([realm], i) => characterView({ guid: `G${i}`, name: `N${i}`, realm }));
  const page = await open(answers({ get_overview: { ok: overview([file]) }, preview: { ok: preview([fileRow(file, views)]) } }));
  const labels = await page.page.$$eval('.char-toggle > span:nth-child(2) .muted', (spans) => spans.map((s) => s.textContent));
  assert.deepEqual(labels, cases.map(([, label]) => label));
});

test('names and texts with "<", "&" and quotes show as text and read back exactly from attributes', async () => {
  const name = '<img src=x>&amp; "Ün\'s"';
  const file = fileView({ character: name, realm: 'R', account: '<A&"\'>', path: '/wow/<a> & "b" \'c\'.lua' });
  const view = characterView({ guid: 'Player-1-<&">\'', name, counts: [count('session', 1, 1)] });
  const page = await open(answers({ get_overview: { ok: overview([file]) }, preview: { ok: preview([fileRow(file, [view])]) } }));
  await page.click('.char-toggle');
  const [group] = await groups(page);
  assert.deepEqual(group.upload, [file.path]);
  assert.equal(group.title, 'Retail · <A&"\'>');
  assert.equal(await page.text('.char-toggle > span:nth-child(2)'), `${name} Silvermoon`);
  const box = page.page.locator('.char-head input');
  assert.equal(await box.getAttribute('data-guid'), view.guid);
  assert.equal(await box.getAttribute('aria-label'), `Upload ${name}`);
  assert.equal(await page.page.locator('.char-toggle').getAttribute('data-toggle'), `_retail_|<A&"'>|${view.guid}`);
  assert.equal(await page.page.locator('img').count(), 1);
});

test('a half-included row is indeterminate; ticking it includes every module in module order', async () => {
  const stats = fileView({ character: 'Thrall', realm: 'R' });
  const guild = fileView({ source: 'guild' });
  const rows = [
    fileRow(guild, [characterView({ guid: 'G', name: 'Thrall', included: false, counts: [count('member', 1, 1)] })]),
    fileRow(stats, [characterView({ guid: 'G', name: 'Thrall', counts: [count('session', 1, 1)] })]),
  ];
  const page = await open(
    answers({ get_overview: { ok: overview([guild, stats]) }, preview: { ok: preview(rows) }, set_character_included: { ok: null } }),
  );
  const box = page.page.locator('.char-head input');
  assert.deepEqual([await box.isChecked(), await box.evaluate((b) => b.indeterminate)], [false, true]);

  await box.click();
  await page.settle();
  assert.deepEqual((await page.calls('set_character_included')).map((call) => call.args), [
    { source: 'stats', guid: 'G', included: true },
    { source: 'guild', guid: 'G', included: true },
  ]);
  assert.deepEqual([await box.isChecked(), await box.evaluate((b) => b.indeterminate)], [true, false]);
  assert.equal(await page.text('.char-head .count'), '1 new session · 1 new member');

  // Unticking excludes every module; the file leaves the upload and the button disables.
  await box.click();
  await page.settle();
  const [group] = await groups(page);
  assert.deepEqual([group.upload, group.disabled, group.button], [[], true, 'Upload']);
  assert.equal((await page.calls('set_character_included')).length, 4);
});

test('a module box changes one source; a refused second source leaves the first changed and shows why', async () => {
  const stats = fileView({ character: 'Thrall', realm: 'R' });
  const guild = fileView({ source: 'guild' });
  const rows = [
    fileRow(guild, [characterView({ guid: 'G', name: 'Thrall', included: false })]),
    fileRow(stats, [characterView({ guid: 'G', name: 'Thrall', included: false })]),
  ];
  const page = await open(
    answers({
      get_overview: { ok: overview([guild, stats]) },
      preview: { ok: preview(rows) },
      set_character_included: [{ ok: null }, { ok: null }, { ok: null }, { error: "Couldn't save settings: <disk> & full" }],
    }),
  );
  await page.click('.char-toggle');
  await page.page.locator('.modules input[data-source="guild"]').click();
  await page.settle();
  await page.page.locator('.modules input[data-source="guild"]').click();
  await page.settle();
  assert.deepEqual((await page.calls('set_character_included')).map((call) => call.args), [
    { source: 'guild', guid: 'G', included: true },
    { source: 'guild', guid: 'G', included: false },
  ]);

  // The row's box: stats is saved, guild is refused.
  const head = page.page.locator('.char-head input');
  await head.click();
  await page.settle();
  assert.deepEqual((await page.calls('set_character_included')).slice(2).map((call) => call.args), [
    { source: 'stats', guid: 'G', included: true },
    { source: 'guild', guid: 'G', included: true },
  ]);
  assert.deepEqual([await head.isChecked(), await head.evaluate((b) => b.indeterminate)], [false, true]);
  assert.deepEqual(
    [await page.page.locator('.modules input[data-source="stats"]').isChecked(),
      await page.page.locator('.modules input[data-source="guild"]').isChecked()],
    [true, false],
  );
  assert.deepEqual(await page.message(), {
    hidden: false, kind: 'bad', html: 'Couldn\'t save settings: &lt;disk&gt; &amp; full', text: "Couldn't save settings: <disk> & full",
  });
});

test('while a refresh reads the files again every group shows only "Reading files…"', async () => {
  const file = fileView({ character: 'Thrall', realm: 'R' });
  const page = await open(
    answers({
      get_overview: { ok: overview([file]) },
      preview: [{ ok: preview([fileRow(file, [characterView({ guid: 'G', name: 'Thrall' })])]) }, { hold: true }],
    }),
  );
  assert.match(await page.text('#files'), /Thrall/);
  await page.page.click('#refresh');
  await page.waitForHeld('preview');
  await page.settle();
  const [group] = await groups(page);
  assert.deepEqual([group.rows, group.disabled], [['muted: Reading files…'], true]);
});
