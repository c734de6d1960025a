# Managed code in the build: the internal-call tables turned into native
# registrars and C# declarations, and C# assemblies compiled with mcs.

find_program(BRIMO_MCS mcs REQUIRED)

# brimo_internal_call_tables(
#   REGISTRARS <list file> TABLES <folder> OUTPUT_DIR <folder> CS_FILE <file>
#   CPP_SOURCES <out var> [VALUE_TYPES <list file>] [REGISTER_ALL])
# Adds the generating command in the calling folder; the native sources
# (one per registrar, plus RegisterAllInternalCalls.cpp with REGISTER_ALL) go
# into <out var>, the C# declarations into CS_FILE. VALUE_TYPES names the
# engine's value types (passed by reference; with REGISTER_ALL their layout
# table, ValueTypeLayouts.cpp, is generated too).
function(brimo_internal_call_tables)
  cmake_parse_arguments(A "REGISTER_ALL" "REGISTRARS;TABLES;OUTPUT_DIR;CS_FILE;CPP_SOURCES;VALUE_TYPES" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${A_REGISTRARS})
  file(STRINGS ${A_REGISTRARS} lines)
  set(outputs)
  set(tables)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    list(APPEND outputs ${A_OUTPUT_DIR}/${line}.cpp)
    if(EXISTS ${A_TABLES}/${line}.txt)
      list(APPEND tables ${A_TABLES}/${line}.txt)
    endif()
  endforeach()
  # A table added later must re-run the configuration to be seen.
  file(GLOB all_tables CONFIGURE_DEPENDS ${A_TABLES}/*.txt)
  set(register_all OFF)
  if(A_REGISTER_ALL)
    set(register_all ON)
    list(APPEND outputs ${A_OUTPUT_DIR}/RegisterAllInternalCalls.cpp ${A_OUTPUT_DIR}/ValueTypeLayouts.cpp)
  endif()
  add_custom_command(
    OUTPUT ${outputs} ${A_CS_FILE}
    COMMAND ${CMAKE_COMMAND}
      -DREGISTRARS_FILE=${A_REGISTRARS}
      -DTABLE_DIR=${A_TABLES}
      -DCPP_DIR=${A_OUTPUT_DIR}
      -DCS_FILE=${A_CS_FILE}
      -DREGISTER_ALL=${register_all}
      -DVALUE_TYPES_FILE=${A_VALUE_TYPES}
      -P ${CMAKE_SOURCE_DIR}/Tools/GenerateInternalCalls.cmake
    DEPENDS ${A_REGISTRARS} ${all_tables} ${A_VALUE_TYPES} ${CMAKE_SOURCE_DIR}/Tools/GenerateInternalCalls.cmake
    COMMENT "Generating internal calls from ${A_TABLES}"
    VERBATIM)
  set(${A_CPP_SOURCES} ${outputs} PARENT_SCOPE)
endfunction()

# brimo_managed_assembly(<target> OUTPUT <dll> SOURCES <.cs...> [REFERENCES <dll...>] [DEPENDS <target...>] [SYMBOLS])
# Compiles a C# library with mcs; <target> builds it. SYMBOLS also writes the
# symbol file (<dll>.mdb beside the library), so stack frames get file and line.
function(brimo_managed_assembly target)
  cmake_parse_arguments(A "SYMBOLS" "OUTPUT" "SOURCES;REFERENCES;DEPENDS" ${ARGN})
  set(debug_flag -debug-)
  set(outputs ${A_OUTPUT})
  if(A_SYMBOLS)
    set(debug_flag -debug+)
    list(APPEND outputs ${A_OUTPUT}.mdb)
  endif()
  set(references)
  foreach(reference IN LISTS A_REFERENCES)
    list(APPEND references -r:${reference})
  endforeach()
  get_filename_component(output_dir ${A_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${BRIMO_MCS} -nologo -target:library ${debug_flag} -optimize+ -out:${A_OUTPUT} ${references} ${A_SOURCES}
    DEPENDS ${A_SOURCES} ${A_REFERENCES}
    COMMENT "Compiling ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${A_OUTPUT})
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
endfunction()
