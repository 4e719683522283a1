# uploader_library(NAME <target> SOURCES ... DEPS ...)
# A library with include/ as its public headers.
function(uploader_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${L_NAME} STATIC ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
endfunction()

# uploader_test(NAME <target> SOURCES ... DEPS ... [LABELS gui|tsan] [RESOURCE_LOCK ...])
# A GoogleTest executable registered with ctest; skipped in the fuzz build. Tests naming the
# same resource lock never run at the same time. Each test has one label, the stage that
# runs it: gui (the window tests), tsan (threaded code, run under ThreadSanitizer too) or,
# when none is given, unit. It joins the target that builds its stage's tests: gui-tests,
# or unit-tests (the labels unit and tsan) and for tsan also tsan-tests. A stage selects its
# tests by label, so the placeholder of a test that it didn't build, which has no label, is
# never run. (The discovered tests take a property's list apart, hence one label only.)
function(uploader_test)
  if(UPLOADER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  elseif(NOT T_LABELS MATCHES "^(gui|tsan)$")
    message(FATAL_ERROR "${T_NAME}: LABELS takes one of gui and tsan, not '${T_LABELS}'")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_NAME}."
    PROPERTIES LABELS "${T_LABELS}" RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  if(T_LABELS STREQUAL "gui")
    add_dependencies(gui-tests ${T_NAME})
  else()
    add_dependencies(unit-tests ${T_NAME})
  endif()
  if(T_LABELS STREQUAL "tsan")
    add_dependencies(tsan-tests ${T_NAME})
  endif()
endfunction()
