# Read by cpack when it builds the package. The shared libraries the program
# links come from dpkg-shlibdeps; this adds what those libraries need at run
# time without linking it: the data files and drivers that go with them. The
# program's own NEEDED entries decide, so that a library the program does not
# link yet brings in nothing.
set(norvella_depends "")
execute_process(COMMAND readelf -d "${CPACK_NORVELLA_BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Cannot read the dynamic section of ${CPACK_NORVELLA_BINARY}")
endif()
# library name prefix -> packages it reads from or loads by path
set(norvella_runtime_data
  "libopencv_objdetect|opencv-data"
  "libpocketsphinx|pocketsphinx-en-us"
  "libEGL|libegl-mesa0, libgl1-mesa-dri")
foreach(entry ${norvella_runtime_data})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 library)
  list(GET entry 1 packages)
  if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${library}[.-]")
    list(APPEND norvella_depends "${packages}")
  endif()
endforeach()
list(JOIN norvella_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
