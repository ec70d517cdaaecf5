# Writes the desktop entry into the install prefix with the installed binary's
# full path in Exec. Run by `cmake --install` (see Install.cmake, which sets
# NORVELLA_DESKTOP_TEMPLATE, NORVELLA_DESKTOP_STAGING, NORVELLA_BINDIR and
# NORVELLA_APPLICATIONS_DIR before this script runs).
if(IS_ABSOLUTE "${NORVELLA_BINDIR}")
  set(binary "${NORVELLA_BINDIR}/norvella")
else()
  set(binary "${CMAKE_INSTALL_PREFIX}/${NORVELLA_BINDIR}/norvella")
endif()

# An Exec argument with a reserved character is quoted, and inside the quotes
# ", `, $ and \ are escaped with a backslash; the entry's own string escaping
# then doubles every backslash.
set(exec "${binary}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
if(exec MATCHES "[\n\r]")
  message(FATAL_ERROR "The install prefix cannot hold a line break: ${CMAKE_INSTALL_PREFIX}")
endif()

set(NORVELLA_DESKTOP_EXEC "${exec}")
configure_file("${NORVELLA_DESKTOP_TEMPLATE}" "${NORVELLA_DESKTOP_STAGING}/norvella.desktop" @ONLY)
if(IS_ABSOLUTE "${NORVELLA_APPLICATIONS_DIR}")
  set(destination "${NORVELLA_APPLICATIONS_DIR}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${NORVELLA_APPLICATIONS_DIR}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILES "${NORVELLA_DESKTOP_STAGING}/norvella.desktop")
