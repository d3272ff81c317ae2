# Checks of a stand-in driver library's exports, for sim/ and bridge/ alike:
#  - calling convention and parameters, at compile time: every source that
#    defines exports includes d2xx/d2xx_exports_check.h at its end;
#  - the export table, after every link:
#      qt52804_check_export_table(<library target> <name>...)
#    fails the build unless the library exports every name undecorated (the
#    program asks GetProcAddress for "FT_Open", and a 32-bit stdcall export
#    left as "FT_Open@8" or "_FT_Open@8" would not be found) and nothing
#    decorated at all.
#  - the exports come from .def files, so that a test variant can leave one
#    out; on i686 the stdcall names are exported without decoration:
#      qt52804_write_def_file(<path> <library file name> <name>...)
#    and link each library with QT52804_STAND_IN_LINK_OPTIONS.
set(QT52804_STAND_IN_LINK_OPTIONS -Wl,--enable-stdcall-fixup)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND QT52804_STAND_IN_LINK_OPTIONS -Wl,--kill-at)
endif()

function(qt52804_write_def_file path library)
  set(text "LIBRARY ${library}\nEXPORTS\n")
  foreach(name ${ARGN})
    string(APPEND text "    ${name}\n")
  endforeach()
  file(WRITE ${path}.tmp "${text}")
  configure_file(${path}.tmp ${path} COPYONLY)
endfunction()

find_program(QT52804_OBJDUMP NAMES ${MINGW_PREFIX}-objdump REQUIRED)

function(qt52804_check_export_table target)
  set(expected ${CMAKE_CURRENT_BINARY_DIR}/${target}.expected-exports)
  string(REPLACE ";" "\n" names "${ARGN}")
  file(WRITE ${expected}.tmp "${names}\n")
  configure_file(${expected}.tmp ${expected} COPYONLY)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QT52804_OBJDUMP} -DLIBRARY=$<TARGET_FILE:${target}>
            -DEXPECTED=${expected} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckExportTable.cmake
    VERBATIM)
endfunction()
