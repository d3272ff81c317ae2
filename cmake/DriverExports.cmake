# Checks of a stand-in driver library's exports, for sim/ and bridge/ alike:
#  - calling convention and parameters, at compile time: every source that
#    defines exports includes link/d2xx_exports_check.h at its end;
#  - the export table, after every link:
#      qt52804_check_export_table(<library target> <name>...)
#    fails the build unless the library exports every name undecorated (the
#    program asks GetProcAddress for "FT_Open", and a 32-bit stdcall export
#    left as "FT_Open@8" or "_FT_Open@8" would not be found) and nothing
#    decorated at all.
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
