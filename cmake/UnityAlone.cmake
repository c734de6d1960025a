# Engine files that compile on their own rather than in a batch, for the two
# reasons below. A file-local name is never a reason: each is unique within
# its library, as a batch sees the names of all its files together.
# Files that call into a library above their own: alone, they are linked only
# into programs that have that library; in a batch, every program that needs
# any of the batch's other files would need it too.
set(BRIMO_UNITY_ALONE_UPWARD
  Runtime/GfxDevice/BatchRenderer.cpp)
list(TRANSFORM BRIMO_UNITY_ALONE_UPWARD PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(${BRIMO_UNITY_ALONE_UPWARD} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Files the start-up code check allows by name compile alone, so that the
# check still sees their objects under their own names.
file(STRINGS ${CMAKE_SOURCE_DIR}/Tests/Tools/StaticInitAllowList.txt BRIMO_UNITY_ALONE_STATIC_INIT REGEX "^[^#].* \\| ")
list(TRANSFORM BRIMO_UNITY_ALONE_STATIC_INIT REPLACE " \\| .*" "")
list(TRANSFORM BRIMO_UNITY_ALONE_STATIC_INIT PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(${BRIMO_UNITY_ALONE_STATIC_INIT} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/Tools/StaticInitAllowList.txt)
