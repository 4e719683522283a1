# The desktop services the application uses besides its window: the tray icon, the login
# item, the opener and the configuration folder.
pkg_check_modules(DESKTOP_APPINDICATOR REQUIRED IMPORTED_TARGET GLOBAL ayatana-appindicator3-0.1)
pkg_check_modules(DESKTOP_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)

uploader_library(NAME desktop-services
  SOURCES src/config_folder.cpp src/login_item.cpp src/opener.cpp src/tray.cpp
  DEPS desktop-window PkgConfig::DESKTOP_APPINDICATOR PkgConfig::DESKTOP_GIO)
