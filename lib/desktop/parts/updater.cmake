# The self-update: feed over libcurl, minisign verification, libarchive unpacking, atomic
# install.
pkg_check_modules(DESKTOP_CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
pkg_check_modules(DESKTOP_ARCHIVE REQUIRED IMPORTED_TARGET GLOBAL libarchive)
uploader_library(NAME desktop-updater
  SOURCES src/updater.cpp src/update_feed.cpp src/update_http.cpp src/release_archive.cpp
          src/installed_tree.cpp src/install_disk.cpp
  DEPS desktop-release nlohmann_json::nlohmann_json)
target_link_libraries(desktop-updater PRIVATE PkgConfig::DESKTOP_CURL PkgConfig::DESKTOP_ARCHIVE)

# Starting the installed application again, handing the single instance to the new process.
uploader_library(NAME desktop-restart SOURCES src/restart.cpp DEPS desktop-window)

if(UPLOADER_FUZZ)
  return()
endif()

# Update tests: keys and signatures from the minisign tool, a feed on 127.0.0.1.
find_package(Threads REQUIRED)
pkg_check_modules(DESKTOP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
add_library(update-test-kit STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/release_kit.cpp)
target_include_directories(update-test-kit PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/include)
target_link_libraries(update-test-kit PUBLIC PkgConfig::DESKTOP_HTTPLIB PkgConfig::DESKTOP_ARCHIVE
  PkgConfig::DESKTOP_SODIUM Threads::Threads)

uploader_test(NAME desktop-updater-tests
  SOURCES tests/updater_check_test.cpp tests/updater_install_test.cpp
          tests/updater_durability_test.cpp
          tests/minisign_signature_test.cpp
  DEPS desktop-updater update-test-kit)

add_executable(desktop-restart-probe tests/restart_probe.cpp)
target_link_libraries(desktop-restart-probe PRIVATE PkgConfig::DESKTOP_GTK)
uploader_test(NAME desktop-restart-tests SOURCES tests/restart_test.cpp
  DEPS desktop-restart LABELS gui)
target_compile_definitions(desktop-restart-tests PRIVATE
  RESTART_PROBE="$<TARGET_FILE:desktop-restart-probe>")
add_dependencies(desktop-restart-tests desktop-restart-probe)
