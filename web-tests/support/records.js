// Small builders of the records the application answers, with the keys in its order.
export const sources = [
  { id: 'stats', title: 'Stats' },
  { id: 'guild', title: 'Guild' },
  { id: 'fishing', title: 'Fishing' },
];

export const signedIn = { signedIn: true, battletag: 'Player#1234', offline: false };
export const signedOut = { signedIn: false, battletag: null, offline: false };
export const menuBar = { closesToTray: true, trayName: 'menu bar', startAtLogin: false };

export function overview(files = [], more = {}) {
  return { serverUrl: 'https://orvane.gg', autoUpload: false, extraFolders: [], files, ...more };
}

// A character's file, or an account's file when no character is given.
export function fileView({
  source = 'stats',
  gameFolder = '_retail_',
  account = 'ACCOUNT',
  character = null,
  realm = null,
  lastUploaded = null,
  path,
} = {}) {
  const where = character ? `${realm}/${character}/` : '';
  return {
    source,
    path: path ?? `/wow/${gameFolder}/WTF/Account/${account}/${where}SavedVariables/Orvane_${source}.lua`,
    gameFolder,
    account,
    realm,
    character,
    modified: 1700000000,
    bytes: 1024,
    coreFile: `/wow/${gameFolder}/WTF/Account/${account}/SavedVariables/Orvane.lua`,
    lastUploaded,
  };
}

export function count(label, total, fresh = 0) {
  return { label, total, new: fresh };
}

export function characterView({
  guid,
  name,
  realm = 'Silvermoon',
  included = true,
  knownToSite = true,
  counts = [],
}) {
  return { guid, name, realm, game: 'retail', knownToSite, counts, included };
}

export function fileRow(file, characters = [], error = null) {
  return { path: file.path, source: file.source, characters, error };
}

export function preview(files = [], comparedWithSite = true) {
  return { files, sources, comparedWithSite };
}

// The answers of a started page: signed in, no files, no update.
export function answers(more = {}) {
  return {
    get_overview: { ok: overview() },
    get_background: { ok: menuBar },
    get_account: { ok: signedIn },
    preview: { ok: preview() },
    check_for_update: { ok: null },
    ...more,
  };
}
