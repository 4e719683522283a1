# The site client, its answers, the settings file, the source registry and the upload steps.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(Boost 1.81 REQUIRED COMPONENTS url)

target_link_libraries(uploader-core PUBLIC savedvars source-stats source-guild source-fishing
                      PkgConfig::CURL PkgConfig::DEFLATE Boost::url)

if(UPLOADER_FUZZ)
  return()
endif()

# A real HTTP server on 127.0.0.1 that plays the site in tests.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Threads REQUIRED)
add_library(fake-site STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/fake_site.cpp)
target_include_directories(fake-site PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/include)
target_link_libraries(fake-site PUBLIC PkgConfig::HTTPLIB nlohmann_json::nlohmann_json
                      Threads::Threads)

# A FUSE file system whose reads fail where a test says, served by a process of its own.
pkg_check_modules(FUSE3 REQUIRED IMPORTED_TARGET fuse3)
add_executable(failing-fs-server ${CMAKE_CURRENT_LIST_DIR}/../tests/support/failing_fs_server.cpp)
target_link_libraries(failing-fs-server PRIVATE PkgConfig::FUSE3)
add_library(failing-fs STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/failing_fs.cpp)
target_include_directories(failing-fs PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/include)
target_compile_definitions(failing-fs PRIVATE
                           FAILING_FS_SERVER="$<TARGET_FILE:failing-fs-server>")
add_dependencies(failing-fs failing-fs-server)

# What only the tests may call: the read's inner steps.
add_library(uploader-core-testing STATIC EXCLUDE_FROM_ALL
            ${CMAKE_CURRENT_LIST_DIR}/../tests/support/read_document.cpp)
target_include_directories(uploader-core-testing
                           PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../tests/support/include
                           PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
target_link_libraries(uploader-core-testing PUBLIC uploader-core)

set(SITE_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests)
uploader_test(NAME uploader-core-site-tests
  SOURCES ${SITE_TESTS_DIR}/site_gzip_test.cpp
          ${SITE_TESTS_DIR}/site_answers_test.cpp
          ${SITE_TESTS_DIR}/site_client_test.cpp
          ${SITE_TESTS_DIR}/site_settings_test.cpp
          ${SITE_TESTS_DIR}/site_read_test.cpp
          ${SITE_TESTS_DIR}/site_upload_test.cpp
  DEPS uploader-core uploader-core-testing fake-site failing-fs PkgConfig::DEFLATE)
