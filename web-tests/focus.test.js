// The keyboard's place across renders: the focused control stays focused when its list is
// drawn again, or moves to its nearest neighbour when it is gone, and a render never takes
// the focus when it was elsewhere.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePage } from './support/harness.js';
import { answers, characterView, count, fileRow, fileView, overview, preview } from './support/records.js';

const { open } = usePage();

// The focused element: its key as a list, else its id, else its tag and text.
async function focused(page) {
  return page.page.evaluate(() => {
    const element = document.activeElement;
    if (element === null || element === document.body) return 'body';
    const key = element.getAttribute('data-key');
    if (key !== null) return JSON.parse(key);
    if (element.id !== '') return `#${element.id}`;
    return `${element.tagName.toLowerCase()}: ${element.textContent}`;
  });
}

async function press(page, key) {
  await page.page.keyboard.press(key);
  await page.settle();
}

// Presses Tab until the focus is on `wanted`.
async function tabTo(page, wanted) {
  for (let i = 0; i < 40; i++) {
    await press(page, 'Tab');
    if (JSON.stringify(await focused(page)) === JSON.stringify(wanted)) return;
  }
  assert.fail(`Tab never reached ${JSON.stringify(wanted)}`);
}

// Two accounts: ONE with Arthas; TWO with Thrall (stats and fishing), Jaina and Rexxar.
function twoAccounts() {
  const one = fileView({ account: 'ONE', character: 'Arthas', realm: 'R' });
  const two = fileView({ account: 'TWO', character: 'Thrall', realm: 'R' });
  const twoFishing = fileView({ account: 'TWO', source: 'fishing' });
  const files = [one, two, twoFishing];
  const view = (guid, name) => characterView({ guid, name, knownToSite: false, counts: [count('session', 2, 2)] });
  const rows = ({ withJaina = true, withRexxar = true, withTwo = true } = {}) => [
    fileRow(one, [view('A', 'Arthas')]),
    ...(withTwo
      ? [
          fileRow(two, [view('T', 'Thrall')]),
          fileRow(twoFishing, [
            view('T', 'Thrall'),
            ...(withJaina ? [view('J', 'Jaina')] : []),
            ...(withRexxar ? [view('R', 'Rexxar')] : []),
          ]),
        ]
      : []),
  ];
  return { files, rows, withoutTwo: [one] };
}

test('with the keyboard, an include box keeps the focus, and Tab goes on from it', async () => {
  const { files, rows } = twoAccounts();
  const page = await open(
    answers({
      get_overview: { ok: overview(files) },
      preview: { ok: preview(rows()) },
      set_character_included: { ok: null },
    }),
  );
  // Open Thrall's row with Enter: the list is drawn again, the toggle keeps the focus.
  await tabTo(page, ['toggle', '_retail_|TWO|T']);
  await press(page, 'Enter');
  assert.equal(await page.page.locator('.char.open').count(), 1);
  assert.deepEqual(await focused(page), ['toggle', '_retail_|TWO|T']);

  await press(page, 'Tab');
  await press(page, 'Tab');
  assert.deepEqual(await focused(page), ['include', '_retail_|TWO|T', 'fishing']);
  await press(page, 'Space');
  assert.deepEqual((await page.calls('set_character_included')).map((call) => call.args), [
    { source: 'fishing', guid: 'T', included: false },
  ]);
  assert.deepEqual(await focused(page), ['include', '_retail_|TWO|T', 'fishing']);
  assert.equal(await page.page.locator('[data-source="fishing"][data-guid="T"]').isChecked(), false);
  assert.equal(await page.page.locator('[data-guid="T"]:not([data-source])').evaluate((box) => box.indeterminate), true);

  // Tab goes on to the next character, whose box Space changes and keeps focused.
  await press(page, 'Tab');
  assert.deepEqual(await focused(page), ['include', '_retail_|TWO|J']);
  await press(page, 'Space');
  assert.deepEqual(await focused(page), ['include', '_retail_|TWO|J']);
  await press(page, 'Tab');
  await press(page, 'Enter');
  assert.deepEqual(await focused(page), ['toggle', '_retail_|TWO|J']);
  assert.equal(await page.page.locator('.char.open').count(), 2);
  assert.deepEqual(await page.calls('upload'), []);
  assert.deepEqual(await page.problems(), []);
});

test('a group keeps the keyboard on its Upload button through the upload and the refresh after it', async () => {
  const { files, rows } = twoAccounts();
  const page = await open(
    answers({
      get_overview: { ok: overview(files) },
      preview: { ok: preview(rows()) },
      upload: { hold: true },
    }),
  );
  await tabTo(page, ['upload', '_retail_', 'TWO']);
  await press(page, 'Enter');
  // Disabled while it uploads, so the focus waits on the next control of its group.
  await page.waitForHeld('upload');
  assert.deepEqual(await focused(page), ['toggle', '_retail_|TWO|T']);
  await page.release('upload', { error: 'The site is down.' });
  assert.equal(await page.text('[data-key=\'["upload","_retail_","TWO"]\']'), 'Upload');
  assert.deepEqual(await focused(page), ['upload', '_retail_', 'TWO']);
  assert.equal((await page.calls('upload')).length, 1);
});

test('when the focused control goes away, its nearest neighbour takes the focus', async () => {
  const { files, rows, withoutTwo } = twoAccounts();
  const page = await open(
    answers({
      get_overview: [
        { ok: overview(files) },
        { ok: overview(files) },
        { ok: overview(files) },
        { ok: overview(withoutTwo) },
      ],
      preview: [
        { ok: preview(rows()) },
        { ok: preview(rows({ withJaina: false })) },
        { ok: preview(rows({ withJaina: false, withRexxar: false })) },
        { ok: preview(rows({ withTwo: false })) },
      ],
    }),
  );
  const refreshed = { result: null, error: 'The site is down.' };

  // Jaina's row is gone: the next control of her group, Rexxar's box.
  await page.page.focus('[data-toggle="_retail_|TWO|J"]');
  await page.emit('auto-upload', refreshed);
  assert.deepEqual(await focused(page), ['include', '_retail_|TWO|R']);

  // Rexxar's row, the last of its group, is gone: the control before it, Thrall's toggle.
  await page.page.focus('[data-toggle="_retail_|TWO|R"]');
  await page.emit('auto-upload', refreshed);
  assert.deepEqual(await focused(page), ['toggle', '_retail_|TWO|T']);

  // The whole group is gone: never into the group before it, only onto its heading.
  await page.emit('auto-upload', refreshed);
  assert.deepEqual(await focused(page), ['title', '_retail_', 'ONE']);
  assert.deepEqual(await page.problems(), []);
});

test("removing folders with the keyboard rests on the next folder's path, never on its Remove button", async () => {
  const folders = ['/games/a', '/games/<b>', '/games/c'];
  const remaining = [folders, ['/games/a', '/games/c'], ['/games/a'], []];
  const page = await open(
    answers({
      get_overview: remaining.map((extraFolders) => ({ ok: overview([], { extraFolders }) })),
      remove_folder: remaining.slice(1).map((extraFolders) => ({ ok: overview([], { extraFolders }) })),
    }),
  );
  const removed = async () => (await page.calls('remove_folder')).map((call) => call.args.path);
  await page.click('details summary');
  await tabTo(page, ['remove-folder', '/games/<b>']);
  await press(page, 'Enter');
  // The folder that took its place is named, and Enter and Space there remove nothing.
  assert.deepEqual(await focused(page), ['path', '/games/c']);
  await press(page, 'Enter');
  await press(page, 'Space');
  assert.deepEqual(await removed(), ['/games/<b>']);

  // Tab goes on from there; the last folder gone, the one before it takes the focus.
  await press(page, 'Tab');
  assert.deepEqual(await focused(page), ['remove-folder', '/games/c']);
  await press(page, 'Enter');
  assert.deepEqual(await focused(page), ['path', '/games/a']);
  await press(page, 'Enter');
  assert.deepEqual(await removed(), ['/games/<b>', '/games/c']);
  await press(page, 'Tab');
  await press(page, 'Enter');
  assert.deepEqual(await focused(page), '#extra-folders');
  assert.deepEqual(await removed(), ['/games/<b>', '/games/c', '/games/a']);
  // Tab goes on from where the list is.
  await press(page, 'Shift+Tab');
  assert.deepEqual(await focused(page), 'button: Save');
  assert.deepEqual(await page.problems(), []);
});

// Three accounts, one character each, all with something new to upload.
function threeAccounts() {
  const accounts = ['ONE', 'TWO', 'THREE'];
  const files = accounts.map((account) => fileView({ account, character: account, realm: 'R' }));
  const rows = (without) =>
    files
      .filter((file) => file.account !== without)
      .map((file) =>
        fileRow(file, [
          characterView({ guid: file.account, name: file.account, knownToSite: false, counts: [count('session', 2, 2)] }),
        ]),
      );
  const answered = (without) =>
    answers({
      get_overview: [{ ok: overview(files) }, { ok: overview(files.filter((file) => file.account !== without)) }],
      preview: [{ ok: preview(rows()) }, { ok: preview(rows(without)) }],
      set_character_included: { ok: null },
      upload: { ok: { statuses: [], warnings: [], sentCharacters: 0 } },
    });
  return { answered };
}

async function focusKeyed(page, key) {
  await page.page.evaluate((key) => {
    const text = JSON.stringify(key);
    [...document.querySelectorAll('[data-key]')].find((e) => e.getAttribute('data-key') === text).focus();
  }, key);
}

// What Enter or Space on the wrong control would change: commands sent, boxes, open rows.
async function effects(page) {
  return {
    calls: (await page.calls('upload', 'set_character_included')).map((call) => call.name),
    checked: await page.page.$$eval('#files input[type="checkbox"]', (boxes) => boxes.map((box) => box.checked)),
    open: await page.page.locator('.char.open').count(),
  };
}

// Which group takes the place of the one gone: the one after it, else the one before.
const groupGoneCases = [
  { gone: 'ONE', rests: 'TWO' },
  { gone: 'TWO', rests: 'THREE' },
  { gone: 'THREE', rests: 'TWO' },
].flatMap(({ gone, rests }) =>
  [
    { control: 'Upload button', key: ['upload', '_retail_', gone] },
    { control: "character's box", key: ['include', `_retail_|${gone}|${gone}`] },
    { control: "character's toggle", key: ['toggle', `_retail_|${gone}|${gone}`] },
    { control: "module's box", key: ['include', `_retail_|${gone}|${gone}`, 'stats'], opened: true },
  ].map((focus) => ({ gone, rests, ...focus })),
);

for (const { gone, rests, control, key, opened } of groupGoneCases) {
  test(`group ${gone} gone with the focus on its ${control}: the focus rests on ${rests}'s heading and acts on nothing`, async () => {
    const page = await open(threeAccounts().answered(gone));
    if (opened) await page.click(`[data-toggle="_retail_|${gone}|${gone}"]`);
    await focusKeyed(page, key);
    const before = await effects(page);

    await page.emit('auto-upload', { result: null, error: 'The site is down.' });
    assert.equal(await page.page.locator('.file').count(), 2);
    const after = await effects(page);
    for (const pressed of ['Enter', 'Space']) {
      await press(page, pressed);
      assert.deepEqual(await effects(page), after, `${pressed} changed something`);
    }
    const heading = ['title', '_retail_', rests];
    assert.deepEqual(await focused(page), heading);
    // Another redraw keeps it there, and Tab goes on into that group.
    await page.emit('auto-upload', { result: null, error: 'The site is down.' });
    assert.deepEqual(await focused(page), heading);
    await press(page, 'Enter');
    assert.deepEqual(await effects(page), after);
    await press(page, 'Tab');
    assert.deepEqual(await focused(page), ['upload', '_retail_', rests]);
    assert.deepEqual(after.calls, before.calls);
    assert.deepEqual(await page.problems(), []);
  });
}

test("a group whose own upload takes its files away hands the focus to the next group's heading", async () => {
  const page = await open(threeAccounts().answered('TWO'));
  await tabTo(page, ['upload', '_retail_', 'TWO']);
  await press(page, 'Enter');
  assert.deepEqual(await focused(page), ['title', '_retail_', 'THREE']);
  await press(page, 'Enter');
  await press(page, 'Space');
  assert.deepEqual(await page.calls('upload', 'set_character_included'), [
    { name: 'upload', args: { paths: ['/wow/_retail_/WTF/Account/TWO/R/TWO/SavedVariables/Orvane_stats.lua'] } },
  ]);
  assert.deepEqual(await page.problems(), []);
});

test('a render takes no focus when nothing had it, nor when it was outside the list drawn', async () => {
  const { files, rows } = twoAccounts();
  const table = answers({ get_overview: { ok: overview(files) }, preview: { ok: preview(rows()) } });
  const page = await open(table);
  const redraw = async () => {
    await page.emit('auto-upload-changed', true);
    await page.emit('auto-upload', { result: null, error: 'The site is down.' });
  };
  assert.equal(await focused(page), 'body');
  await redraw();
  assert.equal(await focused(page), 'body');

  await page.click('details summary');
  await page.page.focus('#server-url');
  await page.page.keyboard.type('x');
  await redraw();
  assert.equal(await focused(page), '#server-url');

  await page.page.focus('#refresh');
  await press(page, 'Enter');
  assert.equal(await focused(page), '#refresh');

  // A focused control that a render leaves alone loses nothing either.
  await page.page.evaluate(() => document.activeElement.blur());
  await redraw();
  assert.equal(await focused(page), 'body');
});
