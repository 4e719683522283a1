# The app loop, the window with its web view and page bridge, events and the folder chooser.
pkg_check_modules(DESKTOP_GTK REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
pkg_check_modules(DESKTOP_WEBKIT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
find_package(Boost 1.81 REQUIRED)
find_package(Threads REQUIRED)

uploader_library(NAME desktop-window
  SOURCES src/app.cpp src/window.cpp src/asset_scheme.cpp src/page_bridge.cpp
          src/folder_dialog.cpp src/dispatch.cpp src/main_thread.cpp src/worker_pool.cpp
  DEPS desktop-assets desktop-commands PkgConfig::DESKTOP_GTK PkgConfig::DESKTOP_WEBKIT
       Boost::headers Threads::Threads)

desktop_embed_assets(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/window_test_page.cpp
  NAMESPACE desktop::test FUNCTION window_test_page ROOT ${CMAKE_CURRENT_LIST_DIR}/../tests/page
  FILES /index.html /page.js /plain.html /plain.css SCRIPTS /page.js
  DOCUMENTS /index.html /plain.html)
uploader_test(NAME desktop-window-tests
  SOURCES tests/window_test.cpp tests/window_support.cpp
          ${CMAKE_CURRENT_BINARY_DIR}/window_test_page.cpp
  DEPS desktop-window
  LABELS gui)
target_include_directories(desktop-window-tests PRIVATE tests)
