// The page's script. The page reaches the application only through `window.desktop`,
// the bridge of the desktop layer: commands, event subscriptions and the folder chooser.
// Its behaviour (account, characters, uploads, settings, updates) is built on that.
export {};
