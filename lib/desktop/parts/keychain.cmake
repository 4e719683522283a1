# The keychain item: one generic password per site address in the Secret Service.
pkg_check_modules(DESKTOP_LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
uploader_library(NAME desktop-keychain SOURCES src/keychain.cpp)
target_link_libraries(desktop-keychain PRIVATE PkgConfig::DESKTOP_LIBSECRET)

# Runs against a real Secret Service: scripts/with-desktop-session provides one.
uploader_test(NAME desktop-keychain-tests SOURCES tests/keychain_test.cpp
  DEPS desktop-keychain PkgConfig::DESKTOP_LIBSECRET)
