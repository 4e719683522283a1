# Embedded page files: brotli streams compiled in at build time, decompressed on request.
pkg_check_modules(DESKTOP_BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
pkg_check_modules(DESKTOP_BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
pkg_check_modules(DESKTOP_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)

uploader_library(NAME desktop-assets
  SOURCES src/asset_map.cpp src/content_policy.cpp
  DEPS PkgConfig::DESKTOP_BROTLIDEC)

add_executable(desktop-embed-assets tools/embed_assets.cpp)
target_link_libraries(desktop-embed-assets PRIVATE PkgConfig::DESKTOP_BROTLIENC PkgConfig::DESKTOP_SODIUM)
# The tool runs at build time: keep sanitizers out of it.
target_compile_options(desktop-embed-assets PRIVATE -fno-sanitize=all)
target_link_options(desktop-embed-assets PRIVATE -fno-sanitize=all)

# desktop_embed_assets(OUTPUT <file.cpp> NAMESPACE <ns> FUNCTION <name> ROOT <dir>
#                      FILES <key>... [SCRIPTS <key>...] [DOCUMENTS <key>...]
#                      [ICON <rgba file> <width> <height> <function>]
#                      [IMAGES_FUNCTION <function> IMAGES <file>...])
# Generates a source file that defines `desktop::EmbeddedAssets <ns>::<name>()`; with
# IMAGES, also `std::span<const std::span<const std::uint8_t>> <ns>::<function>()`, the
# files' bytes as they are, in the order given.
function(desktop_embed_assets)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE;FUNCTION;ROOT;IMAGES_FUNCTION"
    "FILES;SCRIPTS;DOCUMENTS;ICON;IMAGES" ${ARGN})
  set(args --out ${E_OUTPUT} --namespace ${E_NAMESPACE} --function ${E_FUNCTION} --root ${E_ROOT})
  set(inputs)
  foreach(key IN LISTS E_FILES)
    list(APPEND inputs ${E_ROOT}${key})
  endforeach()
  foreach(key IN LISTS E_SCRIPTS)
    list(APPEND args --script ${key})
  endforeach()
  foreach(key IN LISTS E_DOCUMENTS)
    list(APPEND args --document ${key})
  endforeach()
  if(E_ICON)
    list(APPEND args --icon ${E_ICON})
    list(GET E_ICON 0 icon_file)
    list(APPEND inputs ${icon_file})
  endif()
  if(E_IMAGES)
    list(APPEND args --images-function ${E_IMAGES_FUNCTION})
    foreach(image IN LISTS E_IMAGES)
      list(APPEND args --image ${image})
      list(APPEND inputs ${image})
    endforeach()
  endif()
  add_custom_command(OUTPUT ${E_OUTPUT}
    COMMAND desktop-embed-assets ${args} ${E_FILES}
    DEPENDS desktop-embed-assets ${inputs}
    COMMENT "Embedding ${E_NAMESPACE}::${E_FUNCTION}"
    VERBATIM)
endfunction()

uploader_test(NAME desktop-assets-tests
  SOURCES tests/asset_map_test.cpp
          tests/content_policy_test.cpp
  DEPS desktop-assets PkgConfig::DESKTOP_BROTLIENC)
