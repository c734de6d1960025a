# Run by CTest (through a test program's TEST_INCLUDE_FILES): registers one
# test per GoogleTest suite of the program, so a suite's tests share one
# process. A process per test costs more than most tests do, and far more under
# the sanitizers; a suite's tests were written to run side by side.
#
# With BRIMO_TEST_WHOLE_PROGRAMS=1 in the environment of ctest, the program
# is one test instead, every suite in one process in GoogleTest's order: a
# suite that leaves state behind (a global, an object in an active list, a
# freed object in the instance-id map, device state kept across devices) then
# fails or crashes a later one, which a process per suite never shows. One
# sanitized pass of the test command runs this way.
#
# In: BRIMO_SUITE_PROGRAM (the program), BRIMO_SUITE_PREFIX (its name),
# BRIMO_SUITE_ENV (the tests' environment). BRIMO_TEST_EXCLUDE in the
# environment of ctest is a GoogleTest pattern list of tests every suite
# leaves out (a pass's exclusions).
if(NOT EXISTS "${BRIMO_SUITE_PROGRAM}")
  add_test("${BRIMO_SUITE_PREFIX}_NOT_BUILT" "${BRIMO_SUITE_PROGRAM}")
  return()
endif()
set(brimo_exclude "$ENV{BRIMO_TEST_EXCLUDE}")
if("$ENV{BRIMO_TEST_WHOLE_PROGRAMS}")
  set(brimo_filter "*")
  if(brimo_exclude)
    string(APPEND brimo_filter "-${brimo_exclude}")
  endif()
  add_test("${BRIMO_SUITE_PREFIX}" "${BRIMO_SUITE_PROGRAM}" "--gtest_filter=${brimo_filter}")
  set_tests_properties("${BRIMO_SUITE_PREFIX}" PROPERTIES ENVIRONMENT "${BRIMO_SUITE_ENV}")
  return()
endif()
execute_process(COMMAND "${BRIMO_SUITE_PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE brimo_listing ERROR_VARIABLE brimo_listing_error RESULT_VARIABLE brimo_listing_status
  TIMEOUT 300)
if(NOT brimo_listing_status EQUAL 0)
  # A program that cannot list its tests fails as a test of its own.
  add_test("${BRIMO_SUITE_PREFIX}_CANNOT_LIST" "${BRIMO_SUITE_PROGRAM}" --gtest_list_tests)
  return()
endif()
string(REPLACE ";" "\\;" brimo_listing "${brimo_listing}")
string(REPLACE "\n" ";" brimo_listing "${brimo_listing}")
foreach(brimo_line IN LISTS brimo_listing)
  # A suite's line is its name and a dot, perhaps with a comment on its type.
  if(brimo_line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(brimo_suite "${CMAKE_MATCH_1}")
    set(brimo_filter "${brimo_suite}.*")
    if(brimo_exclude)
      string(APPEND brimo_filter "-${brimo_exclude}")
    endif()
    add_test("${BRIMO_SUITE_PREFIX}:${brimo_suite}" "${BRIMO_SUITE_PROGRAM}" "--gtest_filter=${brimo_filter}")
    set_tests_properties("${BRIMO_SUITE_PREFIX}:${brimo_suite}" PROPERTIES ENVIRONMENT "${BRIMO_SUITE_ENV}")
  endif()
endforeach()
