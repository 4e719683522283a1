# uploader_library(NAME <target> SOURCES ... DEPS ...)
# A library with include/ as its public headers.
function(uploader_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${L_NAME} STATIC ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
endfunction()

# uploader_test(NAME <target> SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK ...])
# A GoogleTest executable registered with ctest; skipped in the fuzz build. Tests naming the
# same resource lock never run at the same time. A test without the label gui is labelled
# unit as well; each test joins the target of its stage (unit-tests or gui-tests, and
# tsan-tests for the label tsan), so that a stage builds only the tests it runs and selects
# them by label (a test whose executable isn't built has no label).
function(uploader_test)
  if(UPLOADER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  if("gui" IN_LIST T_LABELS)
    set(stage gui-tests)
  else()
    list(APPEND T_LABELS unit)
    set(stage unit-tests)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_NAME}."
    PROPERTIES LABELS "${T_LABELS}" RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  add_dependencies(${stage} ${T_NAME})
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(tsan-tests ${T_NAME})
  endif()
endfunction()
