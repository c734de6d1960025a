# Lays out the sample data folder (cmake -P) around its mainData, which the
# build writes afterwards. Idempotent: links are replaced.
foreach(var DATA_DIR MONO_LIBRARY MONO_CLASS_LIBRARIES MONO_CONFIG)
  if(NOT ${var})
    message(FATAL_ERROR "MakeSampleData.cmake needs -D${var}=...")
  endif()
endforeach()

function(link_into target link)
  file(REMOVE ${link})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

file(MAKE_DIRECTORY ${DATA_DIR}/Mono/etc ${DATA_DIR}/Managed)

# The player loads Mono/libmonosgen-2.0.so; the runtime reads Mono/etc/mono/config.
link_into(${MONO_LIBRARY} ${DATA_DIR}/Mono/libmonosgen-2.0.so)
link_into(${MONO_CONFIG} ${DATA_DIR}/Mono/etc/mono)

file(GLOB class_libraries ${MONO_CLASS_LIBRARIES}/*.dll)
if(NOT class_libraries)
  message(FATAL_ERROR "No class libraries in ${MONO_CLASS_LIBRARIES}; run setup.sh (mono-runtime).")
endif()
foreach(assembly IN LISTS class_libraries)
  get_filename_component(name ${assembly} NAME)
  link_into(${assembly} ${DATA_DIR}/Managed/${name})
endforeach()
