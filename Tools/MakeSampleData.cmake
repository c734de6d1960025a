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

# An older layout linked Mono/etc/mono to the system folder: drop the link
# before writing into it.
if(IS_SYMLINK ${DATA_DIR}/Mono/etc/mono)
  file(REMOVE ${DATA_DIR}/Mono/etc/mono)
endif()
file(MAKE_DIRECTORY ${DATA_DIR}/Mono/etc/mono ${DATA_DIR}/Managed)

# The player loads Mono/libmonosgen-2.0.so; the runtime reads Mono/etc/mono/config.
link_into(${MONO_LIBRARY} ${DATA_DIR}/Mono/libmonosgen-2.0.so)
file(GLOB config_entries RELATIVE ${MONO_CONFIG} ${MONO_CONFIG}/*)
list(REMOVE_ITEM config_entries config)
foreach(entry IN LISTS config_entries)
  link_into(${MONO_CONFIG}/${entry} ${DATA_DIR}/Mono/etc/mono/${entry})
endforeach()

# The configuration's library map names the runtime's native helper libraries
# (System.Native and others) under $mono_libdir. Here they sit in Mono/ beside
# the runtime; the player resolves $mono_libdir to that folder at start-up, so
# the configuration holds no path of this build and the folder can move. A
# copy, not a link: an older layout wrote a file of its own here.
file(READ ${MONO_CONFIG}/config config_text)
file(WRITE ${DATA_DIR}/Mono/etc/mono/config.new "${config_text}")
file(RENAME ${DATA_DIR}/Mono/etc/mono/config.new ${DATA_DIR}/Mono/etc/mono/config)
foreach(helper IN LISTS MONO_NATIVE_LIBRARIES)
  get_filename_component(name ${helper} NAME)
  link_into(${helper} ${DATA_DIR}/Mono/${name})
endforeach()

file(GLOB class_libraries ${MONO_CLASS_LIBRARIES}/*.dll)
if(NOT class_libraries)
  message(FATAL_ERROR "No class libraries in ${MONO_CLASS_LIBRARIES}; run setup.sh (mono-runtime).")
endif()
foreach(assembly IN LISTS class_libraries)
  get_filename_component(name ${assembly} NAME)
  link_into(${assembly} ${DATA_DIR}/Managed/${name})
endforeach()
