# What runs where the program runs (the program, the libraries shipped with
# it, their test variants and the benchmark's yardsticks) is built lean and
# carries no debug sections:
#  - compiled for size, each function and datum in a section of its own so
#    that the linker drops whatever nothing calls; without exceptions and
#    run-time type information, which none of this code uses (with them the
#    static link would bring in the C++ runtime's exception machinery,
#    its strings and its name demangler);
#  - compiled with debug information, which after the link moves into a
#    file of its own beside the built one, <file>.debug. The built file is
#    stripped and names that file and its CRC in a .gnu_debuglink section:
#    a debugger, or addr2line on the debug file, reads an address from a
#    crash on a user's machine. The debug file is as reproducible as the
#    build, so the one of a release is made again from its commit.
#
#   qt52804_build_lean(<target>...)
# Objects and static libraries get the compiler options; programs and
# shared libraries also the linker's and the split of their debug
# information after every link.
find_program(QT52804_OBJCOPY NAMES ${MINGW_PREFIX}-objcopy REQUIRED)

set(QT52804_LEAN_COMPILE_OPTIONS
  $<$<COMPILE_LANGUAGE:C,CXX>:-Os> $<$<COMPILE_LANGUAGE:C,CXX>:-g>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections> $<$<COMPILE_LANGUAGE:C,CXX>:-fdata-sections>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions> $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
# 32-bit Windows unwinds no tables of ours, and without exceptions nothing
# else does: the frame information goes into the debug file instead
# (.debug_frame), where a debugger finds it. 64-bit Windows walks the stack
# by the tables of the PE file (.pdata, .xdata), which stay.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND QT52804_LEAN_COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:C,CXX>:-fno-asynchronous-unwind-tables>)
endif()

function(qt52804_build_lean)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${QT52804_LEAN_COMPILE_OPTIONS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      target_link_options(${target} PRIVATE -Wl,--gc-sections)
      # objcopy stamps the time into a PE header unless SOURCE_DATE_EPOCH
      # names one: 0, as the linker leaves it (--no-insert-timestamp).
      set(file $<TARGET_FILE:${target}>)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${QT52804_OBJCOPY} --only-keep-debug ${file} ${file}.debug
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${QT52804_OBJCOPY} --strip-all --add-gnu-debuglink=${file}.debug ${file}
        VERBATIM)
    endif()
  endforeach()
endfunction()
