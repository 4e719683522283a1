// The page's script. It reaches the application only through `window.desktop`, the bridge
// of the desktop layer: commands by name with a JSON object of arguments, event
// subscriptions and the folder chooser. Everything it knows lives in the records below,
// each replaced whole by a command's answer; every render rebuilds its element from them.

const bridge = window.desktop;
const $ = (id) => document.getElementById(id);
const invoke = (command, args = {}) => bridge.invoke(command, args);

// ---------------------------------------------------------------------------------------
// State

let currentAccount = { signedIn: false, battletag: null, offline: false };
let currentOverview = { serverUrl: '', autoUpload: false, extraFolders: [], files: [] };
let currentBackground = { closesToTray: false, trayName: 'tray', startAtLogin: false };
// How many "background-changed" events have come, so that an answer asked for before the
// latest of them doesn't replace what it carried.
let backgroundChanges = 0;
// null while the game's files are read, a Preview, or { error } when the preview failed.
let currentPreview = null;
const uploadingPaths = new Set();
const expandedRows = new Set();
let signInCancelled = false;
const updateCheckInterval = 360 * 60 * 1000;

const isLoadedPreview = (preview) =>
  preview !== null && typeof preview === 'object' && !Object.hasOwn(preview, 'error');

// ---------------------------------------------------------------------------------------
// Shared routines

const htmlEntities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (character) => htmlEntities[character]);
}

function formatUploadTime(seconds) {
  if (seconds === null || seconds === undefined || seconds === 0) return 'never';
  return new Date(seconds * 1000).toLocaleString();
}

const numberFormat = new Intl.NumberFormat();

function countText(n, label) {
  const ending = n === 1 ? '' : /(s|x|ch|sh)$/.test(label) ? 'es' : 's';
  return `${numberFormat.format(n)} ${label}${ending}`;
}

function showMessage(kind, markup) {
  const message = $('message');
  message.className = kind;
  renderInto(message, markup);
  message.hidden = false;
}

function errorText(failure) {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(JSON.stringify(failure));
}

function showFailure(failure) {
  showMessage('bad', escapeHtml(errorText(failure)));
}

const listMarkup = (items) => `<ul>${items.map((item) => `<li>${item}</li>`).join('')}</ul>`;

// ---------------------------------------------------------------------------------------
// Keeping the keyboard's place
//
// A render replaces an element's mark-up, and with it the control that had the focus. So
// that a keyboard user stays where they were, the controls of a rendered element, and the
// items (groups, folders) and rows that hold them, carry a stable key (`data-key`, else their
// id). After the render the focus goes back to the control with the same key; when that one
// is gone or disabled, to its nearest neighbour: the next control that was in its row, else
// the previous one, then the same in its item; when its item is still there but none of
// these, to the item's heading. It never crosses into another item, whose controls act on
// something the user didn't choose: when its item is gone, the focus rests on the heading of
// the item that took its place (the one that followed it, else the one before it), and else
// on the element itself. Controls that belong to no item move to a neighbour in the whole
// element. A render leaves the focus alone when it wasn't inside the element.

const controlSelector = 'button, input, select, textarea, a[href]';
const focusKey = (...parts) => escapeHtml(JSON.stringify(parts));
const keyOf = (element) => element.getAttribute('data-key') ?? (element.id !== '' ? `#${element.id}` : null);
const keyedIn = (scope, key) =>
  key === null ? null : ([...scope.querySelectorAll('[data-key], [id]')].find((e) => keyOf(e) === key) ?? null);
const controlKeys = (scope) =>
  [...scope.querySelectorAll(controlSelector)].map(keyOf).filter((key) => key !== null);
const usable = (element) => element !== null && element.matches(controlSelector) && !element.disabled;
// Where the focus can go back to: an enabled control, or a heading or block it rested on.
const returnable = (element) => element !== null && !(element.matches(controlSelector) && element.disabled);
const headingOf = (block) => block.querySelector('[data-heading]') ?? block;
// `keys` from the one after `key` on, then the ones before it, nearest first.
const around = (keys, key) => {
  const at = keys.indexOf(key);
  return at === -1 ? keys : [...keys.slice(at + 1), ...keys.slice(0, at).reverse()];
};

// Where the focus was before a render moved it to a neighbour, and that neighbour, while
// the focus waits there (a group's Upload button is disabled while it uploads, and then the
// group shows "Reading files…"): the next renders start from that place, and take the focus
// back to its control when they can. Anything the user does forgets it.
let focusWanted = null;
const forgetFocusWanted = () => {
  focusWanted = null;
};
document.addEventListener('keydown', forgetFocusWanted, true);
document.addEventListener('pointerdown', forgetFocusWanted, true);

// Where the focus is inside `container`: the focused element's key; from the innermost out,
// each keyed block around it with the keys of its controls in order; and the outermost of
// these, its item, with the keys of the items beside it. Null when the focus is elsewhere,
// or on the container itself, which no render replaces.
function focusPlace(container) {
  const focused = document.activeElement;
  if (focused !== null && focusWanted?.placed === focused && focusWanted.container === container) {
    return focusWanted.place;
  }
  if (!focused || focused === container || !container.contains(focused)) return null;
  const scopes = [];
  let item = null;
  for (let scope = focused.parentElement; scope !== container; scope = scope.parentElement) {
    if (!scope.hasAttribute('data-key')) continue;
    scopes.push({ key: keyOf(scope), keys: controlKeys(scope) });
    item = scope;
  }
  if (item === null) {
    scopes.push({ key: null, keys: controlKeys(container) });
    return { key: keyOf(focused), scopes, item: null, items: [] };
  }
  const items = [...item.parentElement.children].filter((e) => e.hasAttribute('data-key')).map(keyOf);
  return { key: keyOf(focused), scopes, item: keyOf(item), items };
}

function neighbourOf(container, place) {
  const same = keyedIn(container, place.key);
  if (returnable(same)) return same;
  for (const { key, keys } of place.scopes) {
    const scope = key === null ? container : keyedIn(container, key);
    if (scope === null) continue;
    for (const candidate of around(keys, place.key).map((k) => keyedIn(scope, k))) {
      if (usable(candidate)) return candidate;
    }
    if (key !== null) return headingOf(scope);
  }
  for (const item of around(place.items, place.item).map((k) => keyedIn(container, k))) {
    if (item !== null) return headingOf(item);
  }
  return container;
}

function focusOn(element) {
  if (!element.matches(controlSelector) && !element.hasAttribute('tabindex')) element.tabIndex = -1;
  element.focus();
}

// Replaces the content of `container` with `markup`, keeping the keyboard's place.
function renderInto(container, markup) {
  const place = focusPlace(container);
  container.innerHTML = markup;
  if (place === null) return;
  const target = neighbourOf(container, place);
  focusOn(target);
  const moved = place.key === null || keyOf(target) !== place.key;
  focusWanted = moved ? { container, place, placed: target } : null;
}

// ---------------------------------------------------------------------------------------
// Loading

async function loadOverview() {
  currentOverview = await invoke('get_overview');
  renderSettings();
  renderFiles();
}

async function loadBackground() {
  const changesBefore = backgroundChanges;
  const answer = await invoke('get_background');
  if (backgroundChanges === changesBefore) currentBackground = answer;
  renderBackground();
}

async function loadAccount() {
  currentAccount = await invoke('get_account');
  renderAccount();
  renderFiles();
}

async function loadPreview() {
  try {
    currentPreview = await invoke('preview');
  } catch (failure) {
    currentPreview = { error: errorText(failure) };
  }
  renderFiles();
}

async function refresh() {
  currentPreview = null;
  await loadOverview();
  await loadPreview();
}

// ---------------------------------------------------------------------------------------
// Characters list

const gameFolderLabels = new Map([
  ['_classic_era_', 'Classic Era'],
  ['_classic_', 'Classic'],
  ['_anniversary_', 'Anniversary'],
  ['_retail_', 'Retail'],
  ['_ptr_', 'PTR'],
  ['_beta_', 'Beta'],
]);

// Whole words only: neither an ASCII letter nor a digit may touch the match.
const word = (pattern) => new RegExp(`(?<![A-Za-z0-9])${pattern}(?![A-Za-z0-9])`, 'i');
const realmTypes = [
  [word('RP[\\s_-]?PVP'), 'RP-PvP'],
  [word('PVP'), 'PvP'],
  [word('PVE'), 'PvE'],
  [word('RP'), 'RP'],
  [word('HARDCORE'), 'Hardcore'],
];

function realmLabel(realm) {
  const text = (realm ?? '').trim();
  const type = realmTypes.find(([pattern]) => pattern.test(text));
  return type ? type[1] : text;
}

function sourceTitle(id) {
  if (!isLoadedPreview(currentPreview)) return id;
  const source = currentPreview.sources.find((entry) => entry.id === id);
  return source?.title ?? id;
}

function sourceOrder(id) {
  const index = isLoadedPreview(currentPreview)
    ? currentPreview.sources.findIndex((entry) => entry.id === id)
    : -1;
  return index === -1 ? Number.MAX_SAFE_INTEGER : index;
}

function newCountText(view) {
  const first = view.counts?.[0];
  if (!first || !first.new) return null;
  return countText(first.new, `new ${first.label}`);
}

function groupFiles() {
  const groups = new Map();
  for (const file of currentOverview.files) {
    const key = `${file.gameFolder}\u0000${file.account}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(file);
  }
  return [...groups];
}

const twisty =
  '<svg viewBox="0 0 16 16" width="14" height="14"><path d="M6 3.5 10.5 8 6 12.5" fill="none"' +
  ' stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>';

function renderFiles() {
  const list = $('files');
  if (currentOverview.files.length === 0) {
    renderInto(
      list,
      '<p class="muted">No Orvane files found. Use “Add WoW folder…” to point at your World of ' +
        "Warcraft folder. A character's file appears after you log in with Orvane Stats " +
        'installed, then log out or /reload.</p>',
    );
    return;
  }
  renderInto(
    list,
    groupFiles()
      .map(([, files]) => renderGroup(files))
      .join(''),
  );
  for (const box of list.querySelectorAll('input[data-indeterminate]')) box.indeterminate = true;
}

function renderGroup(files) {
  const { gameFolder, account } = files[0];
  const loaded = isLoadedPreview(currentPreview);
  const rows = loaded ? currentPreview.files : [];
  const rowOf = (path) => rows.find((row) => row.path === path);
  const compared = loaded && currentPreview.comparedWithSite === true;
  const uploading = files.some((file) => uploadingPaths.has(file.path));
  const includedOf = (row) => row.characters.filter((view) => view.included === true);
  const uploadPaths = files
    .map((file) => file.path)
    .filter((path) => {
      const row = rowOf(path);
      return row !== undefined && includedOf(row).length > 0;
    });

  const characters = new Map();
  const problems = [];
  if (currentPreview !== null) {
    for (const file of files) {
      const row = rowOf(file.path);
      if (!row || typeof row.error === 'string' || row.characters.length === 0) {
        problems.push(problemRow(file, problemText(row)));
        continue;
      }
      for (const view of row.characters) {
        if (!characters.has(view.guid)) {
          characters.set(view.guid, { guid: view.guid, name: view.name, realm: view.realm, modules: [] });
        }
        characters.get(view.guid).modules.push({ source: row.source, view });
      }
    }
  }
  for (const character of characters.values()) {
    character.modules.sort((a, b) => sourceOrder(a.source) - sourceOrder(b.source));
  }

  const items =
    currentPreview === null
      ? '<li class="muted">Reading files…</li>'
      : [...characters.values()]
          .map((character) =>
            renderCharacter(`${gameFolder}|${account}|${character.guid}`, character, compared, uploading),
          )
          .join('') + problems.join('');

  const latest = Math.max(0, ...files.map((file) => file.lastUploaded ?? 0));
  const upToDate =
    compared &&
    uploadPaths.length > 0 &&
    uploadPaths.every((path) =>
      includedOf(rowOf(path)).every(
        (view) => view.knownToSite === true && (view.counts ?? []).every((count) => !count.new),
      ),
    );
  const enabled = currentAccount.signedIn === true && uploadPaths.length > 0 && !uploading && !upToDate;
  const buttonText = uploading ? 'Uploading…' : upToDate ? 'Up to date' : 'Upload';
  const folderLabel = gameFolderLabels.get(gameFolder) ?? gameFolder;

  return (
    `<div class="file" data-key="${focusKey('group', gameFolder, account)}"><div class="file-head"><div>` +
    `<div class="file-title" data-heading data-key="${focusKey('title', gameFolder, account)}">` +
    `${escapeHtml(folderLabel)} · ${escapeHtml(account)}</div>` +
    `<div class="muted">Last uploaded ${escapeHtml(formatUploadTime(latest))}</div></div>` +
    `<button data-upload="${escapeHtml(JSON.stringify(uploadPaths))}" ` +
    `data-key="${focusKey('upload', gameFolder, account)}"${enabled ? '' : ' disabled'}>` +
    `${buttonText}</button></div><ul class="chars">${items}</ul></div>`
  );

  function problemText(row) {
    if (row && typeof row.error === 'string') return row.error;
    if (currentPreview !== null && !loaded) return errorText(currentPreview.error);
    return row ? 'No characters in this file yet' : "Couldn't read this file";
  }
}

function problemLabel(file) {
  if (typeof file.character === 'string' && file.character !== '') {
    return `${escapeHtml(file.character)} <span class="muted">${escapeHtml(realmLabel(file.realm))}</span>`;
  }
  return `${escapeHtml(sourceTitle(file.source))} <span class="muted">(account)</span>`;
}

function problemRow(file, text) {
  return (
    `<li class="problem"><span>${problemLabel(file)}</span>` +
    `<span class="count bad-text">${escapeHtml(text)}</span></li>`
  );
}

function renderCharacter(key, character, compared, uploading) {
  const open = expandedRows.has(key);
  const { guid, name, modules } = character;
  const included = modules.filter((module) => module.view.included === true);
  const all = included.length === modules.length;
  const mixed = included.length > 0 && !all;
  const newTexts = compared
    ? included.map((module) => newCountText(module.view)).filter((text) => text !== null)
    : [];
  const right =
    newTexts.length > 0
      ? `<span class="new">${newTexts.join(' · ')}</span>`
      : escapeHtml(modules.map((module) => sourceTitle(module.source)).join(' · '));
  const sources = modules.map((module) => module.source);
  const disabled = uploading ? ' disabled' : '';

  const box =
    `<input type="checkbox" data-guid="${escapeHtml(guid)}" ` +
    `data-sources="${escapeHtml(JSON.stringify(sources))}" data-key="${focusKey('include', key)}"` +
    `${all ? ' checked' : ''}` +
    `${mixed ? ' data-indeterminate' : ''}${disabled} aria-label="Upload ${escapeHtml(name)}">`;
  const toggle =
    `<button class="char-toggle" data-toggle="${escapeHtml(key)}" data-key="${focusKey('toggle', key)}" ` +
    `aria-expanded="${open}" ` +
    `title="${open ? 'Hide' : 'Show'} modules"><span class="twisty" aria-hidden="true">${twisty}</span>` +
    `<span>${escapeHtml(name)} <span class="muted">${escapeHtml(realmLabel(character.realm))}</span></span>` +
    `<span class="count">${right}</span></button>`;
  const moduleRows = open
    ? `<ul class="modules">${modules.map((module) => moduleRow(key, guid, module, compared, disabled)).join('')}</ul>`
    : '';
  return (
    `<li class="char${open ? ' open' : ''}" data-key="${focusKey('row', key)}">` +
    `<div class="char-head">${box}${toggle}</div>${moduleRows}</li>`
  );
}

function moduleRow(key, guid, { source, view }, compared, disabled) {
  const first = view.counts?.[0];
  const newText = compared ? newCountText(view) : null;
  return (
    `<li><label><input type="checkbox" data-source="${escapeHtml(source)}" data-guid="${escapeHtml(guid)}"` +
    ` data-key="${focusKey('include', key, source)}"` +
    `${view.included === true ? ' checked' : ''}${disabled}>` +
    `<span>${escapeHtml(sourceTitle(source))}</span><span class="count">` +
    `${first ? countText(first.total, first.label) : ''}` +
    `${newText !== null ? ` · <span class="new">${newText}</span>` : ''}</span></label></li>`
  );
}

function toggleRow(key) {
  if (expandedRows.has(key)) expandedRows.delete(key);
  else expandedRows.add(key);
  renderFiles();
}

async function includeChanged(box) {
  const sources = box.hasAttribute('data-source')
    ? [box.getAttribute('data-source')]
    : JSON.parse(box.getAttribute('data-sources') ?? '[]');
  const guid = box.getAttribute('data-guid');
  const included = box.checked;
  try {
    for (const source of sources) await setCharacterIncluded(source, guid, included);
  } catch (failure) {
    renderFiles();
    showFailure(failure);
    return;
  }
  renderFiles();
}

async function setCharacterIncluded(source, guid, included) {
  await invoke('set_character_included', { source, guid, included });
  if (!isLoadedPreview(currentPreview)) return;
  for (const row of currentPreview.files) {
    if (row.source !== source) continue;
    for (const view of row.characters) {
      if (view.guid === guid) view.included = included;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Uploads and their summary

const conflictReasons = new Map([
  ['character_claimed', 'this character belongs to another Battle.net account'],
  ['unsupported_game', "it's from a version of WoW the site doesn't cover"],
  [
    'other_game',
    'its fishing was recorded in a version of WoW other than WoW Forever, and the fishing site only covers Forever',
  ],
  [
    'unknown_game',
    "its fishing file doesn't say which version of WoW it's from (update Orvane Fishing, then log in once)",
  ],
]);

async function uploadFiles(paths) {
  for (const path of paths) uploadingPaths.add(path);
  renderFiles();
  try {
    showUploadResult(await invoke('upload', { paths }), false);
  } catch (failure) {
    const text = errorText(failure);
    showMessage('bad', escapeHtml(text));
    if (text.includes('signed out')) await loadAccount();
  } finally {
    for (const path of paths) uploadingPaths.delete(path);
    await refresh();
  }
}

function joinNames(names) {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names.at(-1)}`;
}

function showUploadResult(result, automatic) {
  const statuses = result.statuses ?? [];
  const warnings = (result.warnings ?? []).map(escapeHtml);

  const failed = statuses.find((status) => status.status === 'failed');
  if (failed) {
    showMessage('bad', escapeHtml(failed.error ?? "The site couldn't process the upload."));
    return;
  }

  if (result.sentCharacters === 0) {
    if (automatic && warnings.length === 0) return;
    const list = warnings.length > 0 ? listMarkup(warnings) : '';
    showMessage(
      warnings.length > 0 ? 'warn' : 'good',
      `Nothing new to upload: the site already has everything.${list}`,
    );
    return;
  }

  const items = Object.entries(result.sent ?? {})
    .filter(([, count]) => count > 0)
    .map(([label, count]) => countText(count, `new ${label}`));
  const sentPart =
    items.length === 0
      ? '.'
      : `: <strong>${items[0]}</strong>${items
          .slice(1)
          .map((item) => ` and ${item}`)
          .join('')} sent.`;
  const sentences = [
    `${automatic ? 'Auto-uploaded' : 'Uploaded'} ${joinNames((result.sentSources ?? []).map(escapeHtml))}` +
      ` for ${countText(result.sentCharacters, 'character')}${sentPart}`,
  ];
  if (statuses.some((status) => status.status === 'pending')) {
    sentences.push("The site is still processing it; it'll show up shortly.");
  }
  sentences.push('<button id="open-my-data" class="link">See it on the site</button>.');

  const issues = [];
  for (const status of statuses) {
    for (const conflict of status.conflicts ?? []) {
      const reason = conflictReasons.get(conflict.reason) ?? 'the site turned it away';
      issues.push(`${escapeHtml(conflict.name)} wasn't saved: ${reason}.`);
    }
  }
  const gaps = statuses.reduce(
    (sum, status) => sum + (typeof status.gapsCount === 'number' ? status.gapsCount : 0),
    0,
  );
  if (gaps !== 0) {
    issues.push(
      `${countText(gaps, 'gap')} in the travel path: the addon dropped its oldest path data ` +
        'before it was uploaded. Upload more often to avoid this.',
    );
  }
  const rejections = new Map();
  for (const status of statuses) {
    for (const [reason, count] of Object.entries(status.rejections ?? {})) {
      rejections.set(reason, (rejections.get(reason) ?? 0) + count);
    }
  }
  for (const [reason, count] of rejections) {
    issues.push(`${count} left out: ${escapeHtml(reason.replaceAll('_', ' '))}.`);
  }
  issues.push(...warnings);

  showMessage(
    issues.length > 0 ? 'warn' : 'good',
    sentences.join(' ') + (issues.length > 0 ? listMarkup(issues) : ''),
  );
}

async function onAutoUpload(event) {
  try {
    if (event.result !== null && event.result !== undefined) {
      showUploadResult(event.result, true);
    } else if (typeof event.error === 'string' && event.error !== '') {
      showMessage('bad', `Auto-upload failed: ${escapeHtml(event.error)}`);
    }
  } finally {
    await refresh();
  }
}

function onAutoUploadQueued(seconds) {
  const minutes = Math.max(1, Math.round(seconds / 60));
  showMessage(
    'good',
    "The game saved. It'll be uploaded once the game has been quiet for a few minutes " +
      `(in about ${countText(minutes, 'minute')}).`,
  );
}

// ---------------------------------------------------------------------------------------
// Account and sign-in

function renderAccount() {
  const { signedIn, battletag, offline } = currentAccount;
  if (signedIn === true) {
    const name = typeof battletag === 'string' && battletag !== '' ? escapeHtml(battletag) : 'Signed in';
    renderInto(
      $('account'),
      `<span>${name}${offline === true ? ' (site unreachable)' : ''}</span>` +
        '<button id="open-my-data" class="quiet">My data</button>' +
        '<button id="sign-out" class="quiet">Sign out</button>',
    );
  } else {
    renderInto($('account'), '<button id="sign-in-button">Sign in with Battle.net</button>');
  }
}

async function signIn() {
  signInCancelled = false;
  const panel = $('sign-in');
  try {
    const link = await invoke('sign_in_start');
    panel.hidden = false;
    panel.innerHTML =
      '<p>Your browser opened the Orvane site. Sign in with Battle.net there and press ' +
      '<strong>Approve</strong>.</p><p class="muted">Waiting for the browser…</p>' +
      '<p class="muted">Browser didn\'t open? <button id="sign-in-copy" class="quiet">Copy the link</button>' +
      ' and open it in your browser on this computer.</p>' +
      '<button id="sign-in-cancel" class="quiet">Cancel</button>';
    $('sign-in-copy').dataset.url = link;
    const name = await invoke('sign_in_finish');
    showMessage('good', `Signed in as <strong>${escapeHtml(name)}</strong>.`);
    await loadAccount();
    await loadPreview();
  } catch (failure) {
    if (!signInCancelled) showFailure(failure);
  }
  panel.hidden = true;
  if (currentAccount.signedIn !== true) renderAccount();
}

async function copySignInLink(button) {
  const link = button.dataset.url ?? '';
  try {
    await navigator.clipboard.writeText(link);
    button.textContent = 'Copied';
  } catch {
    const code = document.createElement('code');
    code.className = 'selectable';
    code.textContent = link;
    button.replaceWith(code);
  }
}

// ---------------------------------------------------------------------------------------
// Settings

function renderSettings() {
  $('auto-upload').checked = currentOverview.autoUpload === true;
  renderBackground();
  $('server-url').value = currentOverview.serverUrl;
  renderInto(
    $('extra-folders'),
    currentOverview.extraFolders
      .map(
        (path) =>
          `<div class="folder" data-key="${focusKey('folder', path)}">` +
          `<span class="muted" data-heading data-key="${focusKey('path', path)}">${escapeHtml(path)}</span>` +
          `<button class="quiet" data-remove-folder="${escapeHtml(path)}" ` +
          `data-key="${focusKey('remove-folder', path)}">Remove</button></div>`,
      )
      .join(''),
  );
}

function renderBackground() {
  const { closesToTray, trayName, startAtLogin } = currentBackground;
  const hint = $('tray-hint');
  hint.hidden = !(closesToTray === true && currentOverview.autoUpload === true);
  hint.textContent =
    `Closing this window keeps the uploader running in the ${trayName}, so it carries on uploading. ` +
    (trayName === 'tray' ? 'Right-click its icon to quit.' : 'Click its icon to quit.');
  $('start-at-login').checked = startAtLogin === true;
  $('start-at-login-label').textContent =
    closesToTray === true
      ? `Start with your computer, in the ${trayName}, so uploads happen whenever you play`
      : 'Start with your computer';
}

async function addFolder() {
  const chosen = await bridge.openFolder(
    Object.freeze({ directory: true, multiple: false, title: 'Choose your World of Warcraft folder' }),
  );
  if (typeof chosen !== 'string') return;
  currentOverview = await invoke('add_folder', { path: chosen });
  await refresh();
}

async function removeFolder(path) {
  currentOverview = await invoke('remove_folder', { path });
  await refresh();
}

async function switchChanged(box, command, apply) {
  const enabled = box.checked;
  try {
    await invoke(command, { enabled });
  } catch (failure) {
    box.checked = !enabled;
    showFailure(failure);
    return;
  }
  apply(enabled);
}

async function onServerSubmit(event) {
  event.preventDefault();
  try {
    currentOverview = await invoke('set_server_url', { url: $('server-url').value });
    showMessage('good', 'Site address saved.');
    await loadAccount();
    await refresh();
  } catch (failure) {
    showFailure(failure);
  }
}

// ---------------------------------------------------------------------------------------
// Updates

async function checkForUpdate() {
  let update;
  try {
    update = await invoke('check_for_update');
  } catch (failure) {
    console.warn(errorText(failure));
    return;
  }
  const section = $('update');
  if (update === null || update === undefined || !section.hidden) return;
  const notes =
    typeof update.notes === 'string' && update.notes !== ''
      ? `<div class="muted">${escapeHtml(update.notes)}</div>`
      : '';
  section.innerHTML =
    `<div><div><strong>Version ${escapeHtml(update.version)} is available.</strong></div>${notes}</div>` +
    '<button id="install-update">Update and restart</button>';
  section.hidden = false;
}

async function onUpdateClick(event) {
  const button = event.target.closest('button');
  if (!button || button.id !== 'install-update') return;
  button.disabled = true;
  button.textContent = 'Updating…';
  try {
    await invoke('install_update');
  } catch (failure) {
    button.disabled = false;
    button.textContent = 'Update and restart';
    showFailure(failure);
  }
}

// ---------------------------------------------------------------------------------------
// Dispatchers and start

// Actions the user started whose failures no flow of their own reports.
async function shown(action) {
  try {
    await action();
  } catch (failure) {
    showFailure(failure);
  }
}

async function onClick(event) {
  const button = event.target.closest?.('button');
  if (!button) return;
  const attribute = (name) => button.getAttribute(name) ?? '';
  switch (button.id) {
    case 'sign-in-button':
      button.disabled = true;
      return signIn();
    case 'sign-in-cancel':
      signInCancelled = true;
      return shown(() => invoke('sign_in_cancel'));
    case 'sign-in-copy':
      return copySignInLink(button);
    case 'open-my-data':
      return shown(() => invoke('open_my_data'));
    case 'sign-out':
      return shown(async () => {
        await invoke('sign_out');
        await loadAccount();
      });
    case 'refresh':
      return shown(refresh);
    case 'add-folder':
      return shown(addFolder);
  }
  if (attribute('data-remove-folder') !== '') return shown(() => removeFolder(attribute('data-remove-folder')));
  if (attribute('data-toggle') !== '') return toggleRow(attribute('data-toggle'));
  if (attribute('data-upload') !== '') return uploadFiles(JSON.parse(attribute('data-upload')));
}

function onChange(event) {
  const element = event.target;
  if ((element.getAttribute?.('data-guid') ?? '') !== '') return includeChanged(element);
  if (element.id === 'auto-upload') {
    return switchChanged(element, 'set_auto_upload', (enabled) => {
      currentOverview.autoUpload = enabled;
      renderBackground();
    });
  }
  if (element.id === 'start-at-login') {
    return switchChanged(element, 'set_start_at_login', (enabled) => {
      currentBackground.startAtLogin = enabled;
    });
  }
}

async function start() {
  await loadOverview();
  await loadBackground();
  await loadAccount();
  await loadPreview();
  checkForUpdate();
  setInterval(checkForUpdate, updateCheckInterval);
}

document.addEventListener('click', onClick);
document.addEventListener('change', onChange);
$('server-form').addEventListener('submit', onServerSubmit);
$('update').addEventListener('click', onUpdateClick);

bridge.listen('auto-upload', (event) => onAutoUpload(event.payload));
bridge.listen('auto-upload-queued', (event) => onAutoUploadQueued(event.payload));
bridge.listen('auto-upload-changed', (event) => {
  currentOverview.autoUpload = event.payload;
  renderSettings();
});
bridge.listen('background-changed', (event) => {
  backgroundChanges += 1;
  currentBackground = event.payload;
  renderBackground();
});

start();
