# Sign-in listener and PKCE, game folder discovery and the auto-upload queue.
find_package(Boost 1.81 REQUIRED COMPONENTS url)
pkg_check_modules(CORE_LOCAL_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
find_package(Threads REQUIRED)
target_link_libraries(uploader-core PUBLIC Boost::url PkgConfig::CORE_LOCAL_SODIUM Threads::Threads)

uploader_test(NAME uploader-core-local-tests
              SOURCES tests/pkce_test.cpp
                      tests/callback_test.cpp
                      tests/loopback_test.cpp
                      tests/discover_test.cpp
                      tests/auto_queue_test.cpp
                      tests/loopback_load_test.cpp
                      tests/sign_in_test.cpp
              DEPS uploader-core fake-site)
