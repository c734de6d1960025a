# Helpers that keep target definitions short. Each engine subsystem is one static
# library built from every source file in its folders, so adding a file needs no
# CMake edit.

function(brimo_collect_sources out)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE" ${ARGN})
  set(files)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  foreach(ex IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM files ${CMAKE_SOURCE_DIR}/${ex})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# brimo_library(Name DIRS dir... [EXCLUDE file...] [LINK lib...])
function(brimo_library name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;LINK" ${ARGN})
  brimo_collect_sources(srcs DIRS ${A_DIRS} EXCLUDE ${A_EXCLUDE})
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/Empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  # Headers are parsed once per batch of files instead of once per file.
  if(BRIMO_UNITY_LIBRARIES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${BRIMO_UNITY_LIBRARY_BATCH_SIZE})
  endif()
  if(A_LINK)
    target_link_libraries(${name} PUBLIC ${A_LINK})
  endif()
endfunction()

# brimo_test(Name DIRS dir... LINK lib...): one GoogleTest program per subsystem,
# each test registered with CTest.
function(brimo_test name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;LINK" ${ARGN})
  brimo_collect_sources(srcs DIRS ${A_DIRS} EXCLUDE ${A_EXCLUDE})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # Headers are parsed once per batch of test files instead of once per file.
  # Batches leave a precompiled GoogleTest header with too few files to pay
  # for itself; without batches each program compiles it once.
  if(NOT BRIMO_UNITY_TESTS)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
    if(BRIMO_CCACHE_PCH_LAUNCHER)
      set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER ${BRIMO_CCACHE_PCH_LAUNCHER})
    endif()
  else()
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${BRIMO_UNITY_TEST_BATCH_SIZE})
    # gcc warns of every test whose fixture sits in an anonymous namespace
    # once the file is included into a batch rather than compiled as the main file.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  # Every test program keeps the registry in a scratch folder of its own.
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Tests/Common/ScratchRegistryRoot.cpp)
  target_link_libraries(${name} PRIVATE ${A_LINK} BrimoTestSupport GTest::gtest GTest::gmock)
  if(BRIMO_TEST_PER_SUITE)
    set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    file(GENERATE OUTPUT ${suites} CONTENT
"set(BRIMO_SUITE_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(BRIMO_SUITE_PREFIX ${name})
set(BRIMO_SUITE_ENV [==[BRIMO_BUILD_DIR=${CMAKE_BINARY_DIR}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/SuiteTests.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "BRIMO_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()
