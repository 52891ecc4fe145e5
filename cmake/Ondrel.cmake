# Shared helpers for the project's targets.

# ondrel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS label])
# One GoogleTest executable registered with CTest, test by test. Test discovery splits a list
# of labels into separate properties and would keep only the first, so one label is taken; ctest
# -L matches labels as patterns, so a program for two groups names both (x11-threads).
function(ondrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # No test reaches the user's registry: every test process starts on a store of its own.
  if(NOT TARGET ondrel_isolated_registry)
    add_library(ondrel_isolated_registry OBJECT ${PROJECT_SOURCE_DIR}/tests/platform/registry/IsolatedRegistry.cpp)
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:ondrel_isolated_registry>)
  list(LENGTH T_LABELS labelCount)
  if(labelCount GREATER 1)
    message(FATAL_ERROR "ondrel_add_test(${name}): one label, not '${T_LABELS}' (name both groups in one)")
  endif()
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Numerics that must give the same bits whatever the optimiser does.
function(ondrel_exact_float target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

# ondrel_olefile_python(VAR): an interpreter that has Debian's olefile module (python3-olefile),
# the independent compound-file reader of the tests; the system one is preferred, as another
# python3 earlier on the path may lack the module. Empty when there is none.
function(ondrel_olefile_python var)
  find_package(Python3 COMPONENTS Interpreter)
  set(found "")
  foreach(candidate /usr/bin/python3 ${Python3_EXECUTABLE})
    if(NOT found AND EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import olefile" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(status EQUAL 0)
        set(found ${candidate})
      endif()
    endif()
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()
