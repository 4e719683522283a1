# The desktop services the application uses besides its window: the tray icon, the login
# item, the opener and the configuration folder.
pkg_check_modules(DESKTOP_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)

uploader_library(NAME desktop-services
  SOURCES src/config_folder.cpp src/login_item.cpp src/opener.cpp src/tray.cpp
          src/status_notifier_item.cpp src/dbus_menu.cpp src/bus_object.cpp
  DEPS desktop-window PkgConfig::DESKTOP_GIO)

uploader_test(NAME desktop-services-tests SOURCES tests/services_test.cpp DEPS desktop-services)

add_library(status-notifier-watcher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../tests/support/status_notifier_watcher.cpp)
target_include_directories(status-notifier-watcher PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support)
target_link_libraries(status-notifier-watcher PUBLIC PkgConfig::DESKTOP_GIO)
uploader_test(NAME desktop-tray-tests SOURCES tests/tray_test.cpp
  DEPS desktop-services status-notifier-watcher LABELS gui RESOURCE_LOCK session-bus-names)

# Finding a program's window on the test display.
pkg_check_modules(DESKTOP_X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
add_library(viewable-window STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/viewable_window.cpp)
target_include_directories(viewable-window PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support)
target_link_libraries(viewable-window PUBLIC PkgConfig::DESKTOP_X11)
