// The settings section: the two switches with the tray hint, the site address and the
// extra game folders.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePage } from './support/harness.js';
import { answers, menuBar, overview } from './support/records.js';

const { open } = usePage();

async function settings(page) {
  return page.page.evaluate(() => ({
    auto: document.getElementById('auto-upload').checked,
    hint: document.getElementById('tray-hint').hidden ? null : document.getElementById('tray-hint').textContent,
    login: document.getElementById('start-at-login').checked,
    label: document.getElementById('start-at-login-label').textContent,
    url: document.getElementById('server-url').value,
  }));
}

const hint = (tray, quit) =>
  `Closing this window keeps the uploader running in the ${tray}, so it carries on uploading. ${quit}`;

test('the tray hint and the start-at-login label follow the background and the automatic-upload setting', async () => {
  const cases = [
    // [background, autoUpload, hint or null when hidden, label]
    [menuBar, true, hint('menu bar', 'Click its icon to quit.'),
      'Start with your computer, in the menu bar, so uploads happen whenever you play'],
    [menuBar, false, null, 'Start with your computer, in the menu bar, so uploads happen whenever you play'],
    [{ closesToTray: true, trayName: 'tray', startAtLogin: true }, true, hint('tray', 'Right-click its icon to quit.'),
      'Start with your computer, in the tray, so uploads happen whenever you play'],
    [{ closesToTray: true, trayName: '<b>panel</b> & "co"', startAtLogin: false }, true,
      hint('<b>panel</b> & "co"', 'Click its icon to quit.'),
      'Start with your computer, in the <b>panel</b> & "co", so uploads happen whenever you play'],
    [{ closesToTray: false, trayName: 'menu bar', startAtLogin: false }, true, null, 'Start with your computer'],
  ];
  for (const [background, autoUpload, text, label] of cases) {
    const page = await open(answers({ get_background: { ok: background }, get_overview: { ok: overview([], { autoUpload }) } }));
    assert.deepEqual(await settings(page), {
      auto: autoUpload, hint: text, login: background.startAtLogin, label, url: 'https://orvane.gg',
    });
    assert.equal(await page.page.locator('#tray-hint b').count(), 0);
  }
});

test('the automatic-upload box saves the setting and the hint follows; a refusal turns the box back', async () => {
  const page = await open(
    answers({ set_auto_upload: [{ ok: null }, { error: "Couldn't save settings: <read-only> & more" }] }),
  );
  await page.click('#auto-upload');
  assert.deepEqual(await page.calls('set_auto_upload'), [{ name: 'set_auto_upload', args: { enabled: true } }]);
  assert.equal((await settings(page)).hint, hint('menu bar', 'Click its icon to quit.'));
  await page.click('#auto-upload');
  assert.deepEqual((await page.calls('set_auto_upload'))[1].args, { enabled: false });
  const after = await settings(page);
  assert.deepEqual([after.auto, after.hint], [true, hint('menu bar', 'Click its icon to quit.')]);
  assert.deepEqual([(await page.message()).kind, (await page.message()).html], ['bad', "Couldn't save settings: &lt;read-only&gt; &amp; more"]);
  assert.equal((await page.calls('get_overview')).length, 1);
});

test('the start-at-login box saves the setting; a refusal turns the box back', async () => {
  const page = await open(
    answers({ set_start_at_login: [{ ok: null }, { error: "Couldn't change starting with your computer: no <autostart>" }] }),
  );
  await page.click('#start-at-login');
  await page.click('#start-at-login');
  assert.deepEqual((await page.calls('set_start_at_login')).map((call) => call.args), [{ enabled: true }, { enabled: false }]);
  assert.equal((await settings(page)).login, true);
  assert.equal((await page.message()).text, "Couldn't change starting with your computer: no <autostart>");
});

test('switching automatic upload from the menu-bar menu ticks the box and sets the settings again', async () => {
  const page = await open(answers());
  await page.page.click('summary');
  await page.page.fill('#server-url', 'https://unsaved.example');
  await page.emit('auto-upload-changed', true);
  assert.deepEqual(await settings(page), {
    auto: true, hint: hint('menu bar', 'Click its icon to quit.'), login: false,
    label: 'Start with your computer, in the menu bar, so uploads happen whenever you play', url: 'https://orvane.gg',
  });
  await page.emit('auto-upload-changed', false);
  assert.deepEqual([(await settings(page)).auto, (await settings(page)).hint], [false, null]);
});

test('a tray host that stops or starts showing the icon changes the hint and the label at once', async () => {
  const page = await open(answers({ get_overview: { ok: overview([], { autoUpload: true }) } }));
  const trayLabel = 'Start with your computer, in the tray, so uploads happen whenever you play';
  await page.emit('background-changed', { closesToTray: false, trayName: 'tray', startAtLogin: true });
  assert.deepEqual([(await settings(page)).hint, (await settings(page)).label, (await settings(page)).login],
    [null, 'Start with your computer', true]);
  await page.emit('background-changed', { closesToTray: true, trayName: 'tray', startAtLogin: false });
  assert.deepEqual([(await settings(page)).hint, (await settings(page)).label, (await settings(page)).login],
    [hint('tray', 'Right-click its icon to quit.'), trayLabel, false]);
  assert.equal((await page.calls('get_background')).length, 1, 'the event carries the whole background');
});

test('a change that comes while the first background is on its way is not undone by its answer', async () => {
  const page = await open(answers({ get_overview: { ok: overview([], { autoUpload: true }) }, get_background: { hold: true } }), { started: false });
  await page.waitForHeld('get_background');
  await page.emit('background-changed', { closesToTray: false, trayName: 'tray', startAtLogin: false });
  await page.release('get_background', { ok: menuBar });
  assert.deepEqual([(await settings(page)).hint, (await settings(page)).label], [null, 'Start with your computer']);
  await page.emit('background-changed', menuBar);
  assert.equal((await settings(page)).hint, hint('menu bar', 'Click its icon to quit.'));
});

test('the site address is saved as typed and shown as stored; a refused one keeps the typed text', async () => {
  const stored = overview([], { serverUrl: 'https://eu.orvane.gg' });
  const page = await open(
    answers({
      set_server_url: [
        { ok: stored },
        { error: 'The site address must start with https:// (http:// is only allowed for localhost).' },
      ],
      get_overview: [{ ok: overview() }, { ok: stored }],
    }),
  );
  await page.page.click('summary');
  await page.page.fill('#server-url', '  https://eu.orvane.gg//  ');
  const typed = await page.page.inputValue('#server-url');
  await page.page.press('#server-url', 'Enter');
  await page.settle();
  assert.deepEqual((await page.calls('set_server_url')).map((call) => call.args), [{ url: typed }]);
  const names = await page.names();
  assert.deepEqual(names.slice(names.indexOf('set_server_url')), ['set_server_url', 'get_account', 'get_overview', 'preview']);
  assert.deepEqual([(await page.message()).kind, (await page.message()).text], ['good', 'Site address saved.']);
  assert.equal((await settings(page)).url, 'https://eu.orvane.gg');

  await page.page.fill('#server-url', 'http://orvane.gg');
  await page.click('#server-form button[type=submit]');
  assert.equal((await settings(page)).url, 'http://orvane.gg');
  assert.deepEqual([(await page.message()).kind, (await page.message()).text],
    ['bad', 'The site address must start with https:// (http:// is only allowed for localhost).']);

  // The web view's own validation refuses what is not an address: no call is made.
  for (const text of ['', 'orvane.gg']) {
    await page.page.fill('#server-url', text);
    await page.click('#server-form button[type=submit]');
  }
  assert.equal((await page.calls('set_server_url')).length, 2);
});

test('extra folders are listed escaped, and Remove sends the exact stored path', async () => {
  const folders = ['/games/<WoW> & "more"', "/games/it's here"];
  const page = await open(
    answers({
      get_overview: [{ ok: overview([], { extraFolders: folders }) }, { ok: overview([], { extraFolders: [folders[1]] }) }],
      remove_folder: { ok: overview([], { extraFolders: [folders[1]] }) },
    }),
  );
  await page.page.click('summary');
  assert.deepEqual(
    await page.page.$$eval('#extra-folders .folder', (rows) =>
      rows.map((row) => [row.querySelector('span.muted').textContent, row.querySelector('button.quiet').textContent])),
    folders.map((folder) => [folder, 'Remove']),
  );
  await page.click('#extra-folders .folder:first-child button');
  assert.deepEqual((await page.calls('remove_folder')).map((call) => call.args), [{ path: folders[0] }]);
  assert.deepEqual((await page.names()).slice(-3), ['remove_folder', 'get_overview', 'preview']);
  assert.deepEqual(await page.page.$$eval('#extra-folders .folder span', (spans) => spans.map((s) => s.textContent)), [folders[1]]);
});

test('adding a folder asks the folder chooser; closing it without a choice changes nothing', async () => {
  const page = await open(
    answers({
      'dialog.open': [{ ok: null }, { ok: '/games/<WoW>' }],
      add_folder: { ok: overview([], { extraFolders: ['/games/<WoW>'] }) },
      get_overview: [{ ok: overview() }, { ok: overview([], { extraFolders: ['/games/<WoW>'] }) }],
    }),
  );
  await page.click('#add-folder');
  assert.deepEqual((await page.calls()).slice(-1), [
    { name: 'dialog.open', args: { directory: true, multiple: false, title: 'Choose your World of Warcraft folder' } },
  ]);
  assert.equal((await page.calls('get_overview')).length, 1);

  await page.click('#add-folder');
  assert.deepEqual((await page.names()).slice(-4), ['dialog.open', 'add_folder', 'get_overview', 'preview']);
  assert.deepEqual((await page.calls('add_folder')).map((call) => call.args), [{ path: '/games/<WoW>' }]);
  assert.equal(await page.page.locator('#extra-folders .folder span').textContent(), '/games/<WoW>');
});

test('a folder that can\'t be saved shows why and reads nothing again', async () => {
  const page = await open(
    answers({ 'dialog.open': { ok: '/games' }, add_folder: { error: "Couldn't save settings: <disk full>" } }),
  );
  await page.click('#add-folder');
  assert.deepEqual([(await page.message()).kind, (await page.message()).text], ['bad', "Couldn't save settings: <disk full>"]);
  assert.equal((await page.calls('get_overview')).length, 1);
});
