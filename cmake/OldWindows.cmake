# The program runs on Windows XP SP3 (x86) and on 64-bit Windows Vista (x64)
# and later.
#  - Its targets are built with the toolchain's win32 thread model: with the
#    posix one, the static link brings in the toolchain's thread library,
#    which imports GetTickCount64 (Vista and later) and much more; the
#    program has no threads of its own. Everything else keeps the posix
#    compilers of the toolchain file (GoogleTest needs std::mutex), so these
#    targets reach the win32 twin of the compiler through a launcher.
#  - The PE header names the oldest Windows as subsystem and OS version.
#  - tests/package checks the imports against the oldest Windows.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QT52804_OLDEST_WINDOWS 6.00)   # Windows Vista
else()
  set(QT52804_OLDEST_WINDOWS 5.01)   # Windows XP
endif()

function(qt52804_build_for_old_windows)
  set(launcher ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/win32-thread-model)
  string(REPLACE "." ";" version ${QT52804_OLDEST_WINDOWS})
  list(GET version 0 major)
  list(GET version 1 minor)
  math(EXPR minor "${minor}")
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES
      C_COMPILER_LAUNCHER ${launcher} CXX_COMPILER_LAUNCHER ${launcher}
      C_LINKER_LAUNCHER ${launcher} CXX_LINKER_LAUNCHER ${launcher})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      target_link_options(${target} PRIVATE
        -Wl,--major-subsystem-version,${major},--minor-subsystem-version,${minor}
        -Wl,--major-os-version,${major},--minor-os-version,${minor})
    endif()
  endforeach()
endfunction()
