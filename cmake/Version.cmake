# The release's version lives in the file VERSION at the top of the tree and
# nowhere else: it names the packages and the installer, heads the guide and
# fills the program's version resource (through version.h, made here).
file(STRINGS ${PROJECT_SOURCE_DIR}/VERSION QT52804_VERSION LIMIT_COUNT 1)
if(NOT QT52804_VERSION MATCHES "^([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
  message(FATAL_ERROR "VERSION must hold a version such as 1.0 or 1.0.2, not '${QT52804_VERSION}'")
endif()
set(QT52804_VERSION_MAJOR ${CMAKE_MATCH_1})
set(QT52804_VERSION_MINOR ${CMAKE_MATCH_2})
set(QT52804_VERSION_PATCH 0)
if(CMAKE_MATCH_4)
  set(QT52804_VERSION_PATCH ${CMAKE_MATCH_4})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/VERSION)
