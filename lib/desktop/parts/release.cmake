# What the updater checks releases with: the minisign public key and semantic versions.
pkg_check_modules(DESKTOP_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
uploader_library(NAME desktop-release SOURCES src/minisign_key.cpp src/minisign_signature.cpp src/mapped_file.cpp
          src/semantic_version.cpp
          src/base64.cpp
  DEPS PkgConfig::DESKTOP_SODIUM)
uploader_test(NAME desktop-release-tests
  SOURCES tests/minisign_key_test.cpp tests/semantic_version_test.cpp tests/minisign_legacy_signature_test.cpp
  DEPS desktop-release)
target_include_directories(desktop-release-tests PRIVATE src)
