# `cmake --install` lays out the tree a release archive holds, relative to the prefix:
#
#   lib/orvane-uploader/                 the application's own folder; an update replaces it whole
#     orvane-uploader                    the executable
#     com.orvane.uploader.desktop        the desktop entry
#     icons/hicolor/<N>x<N>/apps/com.orvane.uploader.png
#   bin/orvane-uploader                  relative links into the application's folder, where
#   share/applications/…desktop          the shell, the menus and the icon theme look
#   share/icons/hicolor/<N>x<N>/apps/…png
#
# Nothing in the tree names the prefix, so one archive unpacks under any prefix: the entry
# starts the program by name through PATH and names its icon by the theme name.
set(UPLOADER_APP_FOLDER lib/orvane-uploader)

# The update feed's name for this build's platform, as the updater looks its release up;
# the release script names the archive and the feed's entry with it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(UPLOADER_PLATFORM linux-x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(UPLOADER_PLATFORM linux-aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(UPLOADER_PLATFORM linux-i686)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(UPLOADER_PLATFORM linux-armv7)
else()
  set(UPLOADER_PLATFORM linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release-platform CONTENT "${UPLOADER_PLATFORM}\n")

set(UPLOADER_ICON_NAME com.orvane.uploader)
set(UPLOADER_ICON_SIZES 48 64 128 256)
set(UPLOADER_ICON_48 ${CMAKE_CURRENT_LIST_DIR}/web/art/icon-48.png)
set(UPLOADER_ICON_64 ${CMAKE_CURRENT_LIST_DIR}/web/art/icon-64.png)
set(UPLOADER_ICON_128 ${CMAKE_CURRENT_LIST_DIR}/web/icon.png)
set(UPLOADER_ICON_256 ${CMAKE_CURRENT_LIST_DIR}/web/art/icon-256.png)

install(TARGETS orvane-uploader RUNTIME DESTINATION ${UPLOADER_APP_FOLDER})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/com.orvane.uploader.desktop
  DESTINATION ${UPLOADER_APP_FOLDER})
set(UPLOADER_LINKS
  "bin/orvane-uploader:../${UPLOADER_APP_FOLDER}/orvane-uploader"
  "share/applications/com.orvane.uploader.desktop:../../${UPLOADER_APP_FOLDER}/com.orvane.uploader.desktop")
foreach(size IN LISTS UPLOADER_ICON_SIZES)
  set(icon icons/hicolor/${size}x${size}/apps/${UPLOADER_ICON_NAME}.png)
  install(FILES ${UPLOADER_ICON_${size}} DESTINATION ${UPLOADER_APP_FOLDER}/icons/hicolor/${size}x${size}/apps
    RENAME ${UPLOADER_ICON_NAME}.png)
  list(APPEND UPLOADER_LINKS "share/${icon}:../../../../../${UPLOADER_APP_FOLDER}/${icon}")
endforeach()

# Each link is made afresh, replacing whatever an earlier install left at its place.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  foreach(link IN ITEMS ${UPLOADER_LINKS})
    string(REPLACE \":\" \";\" parts \"\${link}\")
    list(GET parts 0 name)
    list(GET parts 1 target)
    get_filename_component(folder \"\${root}/\${name}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${folder}\")
    file(REMOVE \"\${root}/\${name}\")
    file(CREATE_LINK \"\${target}\" \"\${root}/\${name}\" SYMBOLIC)
    message(STATUS \"Linking: \${root}/\${name} -> \${target}\")
  endforeach()
")

# The update tests make a release archive from this install of the build.
target_link_libraries(app-tests PRIVATE update-test-kit)
target_compile_definitions(app-tests PRIVATE UPLOADER_BUILD_DIR="${CMAKE_BINARY_DIR}"
  UPLOADER_PLATFORM="${UPLOADER_PLATFORM}"
  UPLOADER_EXECUTABLE_FILE="$<TARGET_FILE:orvane-uploader>")
add_dependencies(app-tests orvane-uploader)

# The installed tree as users get it: its layout, links and desktop entry.
add_test(NAME app-install-tree
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/release/install_tree_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(app-install-tree PROPERTIES LABELS gui)
add_dependencies(gui-tests orvane-uploader)

# A release from end to end: two builds of a copy of the source tree by the release script,
# the older installed and updating itself to the newer one on the test display. The first
# build takes most of its time, hence its own time limit; the copy sits in release-test/ here
# for a compiler cache to recognise it from run to run.
pkg_check_modules(RELEASE_ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0)
add_executable(app-release-tests tests/release/release_update_test.cpp)
target_link_libraries(app-release-tests PRIVATE update-test-kit PkgConfig::RELEASE_ATSPI
  GTest::gtest GTest::gtest_main)
target_compile_definitions(app-release-tests PRIVATE UPLOADER_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  UPLOADER_RELEASE_TEST_DIR="${CMAKE_CURRENT_BINARY_DIR}/release-test"
  UPLOADER_PLATFORM="${UPLOADER_PLATFORM}")
add_test(NAME app-release-tests COMMAND app-release-tests)
add_dependencies(gui-tests app-release-tests)
set_tests_properties(app-release-tests PROPERTIES
  LABELS gui RESOURCE_LOCK session-bus-names TIMEOUT 1800)
