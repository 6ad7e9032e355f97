# Helpers shared by every folder's CMakeLists.txt.

# Warnings are errors for our own code only.
function(qv7_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# qv7_library(NAME DIRS dir... [DEPS target...])
# A static library of every .cpp below the given folders (relative to the
# repository root). Folders with no sources yet give an interface library,
# so a layer can be declared before its first file lands.
function(qv7_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    qv7_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# qv7_test(NAME DIRS dir... [LIBS target...])
# One GoogleTest executable of every .cpp below the given test folders;
# each test case becomes its own ctest entry.
function(qv7_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qv7_test_support GTest::gtest_main GTest::gmock)
  qv7_warnings(${name})
  # Every test file parses the test framework and much of the standard
  # library; parsing them once per executable saves most of that on 2-core CI.
  target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TestPch.h)
  # Test code is mostly calls into the optimised libraries; -O1 halves its
  # compile time, which dominates a cold build on 2-core CI.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
