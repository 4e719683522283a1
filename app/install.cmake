# `cmake --install` lays out the application's own folder, which is also what a release
# archive holds: the executable, its desktop entry and its icon. The entry names the
# install prefix, so release archives are made with the prefix users install to (staged
# elsewhere with DESTDIR).
install(TARGETS orvane-uploader RUNTIME DESTINATION bin)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/web/icon.png
  DESTINATION share/icons/hicolor/128x128/apps RENAME com.orvane.uploader.png)
install(CODE "
  set(UPLOADER_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/com.orvane.uploader.desktop.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/com.orvane.uploader.desktop\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/com.orvane.uploader.desktop\")
")

# The update tests make a release archive from this install of the build.
target_link_libraries(app-tests PRIVATE update-test-kit)
target_compile_definitions(app-tests PRIVATE UPLOADER_BUILD_DIR="${CMAKE_BINARY_DIR}"
  UPLOADER_EXECUTABLE_FILE="$<TARGET_FILE:orvane-uploader>")
add_dependencies(app-tests orvane-uploader)
