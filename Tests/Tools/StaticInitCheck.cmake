# The check that nothing in the player's libraries builds a value before entry.
#
# brimo_static_init_check(<executable> ALLOW <list file>) adds the test
# StaticInitCheck: every object of every static library the executable links
# (directly or through other libraries) is read with objdump, and an object
# whose static-initialisation code does more than register destructors of
# constant-initialised globals fails it, unless the allow list names its
# source with a reason. Runs in plain GCC builds only: the sanitizers add
# start-up code of their own to every object.
function(brimo_static_init_check executable)
  cmake_parse_arguments(A "" "ALLOW" "" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR BRIMO_SANITIZE OR BRIMO_TSAN OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    return()
  endif()
  find_program(BRIMO_OBJDUMP objdump)
  find_program(BRIMO_PYTHON3 python3)
  if(NOT BRIMO_OBJDUMP OR NOT BRIMO_PYTHON3)
    return()
  endif()

  set(pending ${executable})
  set(seen)
  set(libraries)
  while(pending)
    list(POP_FRONT pending target)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      if(NOT TARGET "${link}" OR link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${link})
      get_target_property(imported ${link} IMPORTED)
      get_target_property(type ${link} TYPE)
      if(imported OR NOT type STREQUAL "STATIC_LIBRARY")
        continue()
      endif()
      list(APPEND libraries ${link})
      list(APPEND pending ${link})
    endforeach()
  endwhile()

  set(objects "")
  foreach(library IN LISTS libraries)
    string(APPEND objects "$<JOIN:$<TARGET_OBJECTS:${library}>,\n>\n")
  endforeach()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/StaticInitObjects.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "${objects}")
  add_test(NAME StaticInitCheck
    COMMAND ${BRIMO_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/StaticInitCheck.py
      --objdump ${BRIMO_OBJDUMP} --objects ${list_file} --allow ${A_ALLOW})
  set_tests_properties(StaticInitCheck PROPERTIES TIMEOUT 300)

  # The check itself, on two small objects built with the same flags: one
  # whose globals are built by constructors, one whose globals are constant.
  foreach(fixture BuiltBeforeEntry ConstantBeforeEntry)
    add_library(StaticInit${fixture} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/StaticInitFixtures/${fixture}.cpp)
    set(fixture_list ${CMAKE_CURRENT_BINARY_DIR}/StaticInit${fixture}.txt)
    file(GENERATE OUTPUT ${fixture_list} CONTENT "$<JOIN:$<TARGET_OBJECTS:StaticInit${fixture}>,\n>\n")
    add_test(NAME StaticInitCheck.${fixture}
      COMMAND ${BRIMO_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/StaticInitCheck.py
        --objdump ${BRIMO_OBJDUMP} --objects ${fixture_list})
  endforeach()
  set_tests_properties(StaticInitCheck.BuiltBeforeEntry PROPERTIES
    PASS_REGULAR_EXPRESSION "BuiltBeforeEntry.cpp: built before entry \\(calls ReadSeed\\(\\); writes ")
  set_tests_properties(StaticInitCheck.ConstantBeforeEntry PROPERTIES
    PASS_REGULAR_EXPRESSION "0 with dynamic initialisers")
endfunction()
