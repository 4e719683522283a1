# The folder watcher: inotify on a thread of its own, with debounced batches.
find_package(Threads REQUIRED)
uploader_library(NAME desktop-watcher
  SOURCES src/change_debouncer.cpp src/folder_watcher_inotify.cpp
  DEPS Threads::Threads)

uploader_test(NAME desktop-watcher-tests
  SOURCES tests/change_debouncer_test.cpp tests/folder_watcher_test.cpp
  DEPS desktop-watcher
  LABELS tsan)
target_include_directories(desktop-watcher-tests PRIVATE src)
