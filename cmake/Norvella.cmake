# Helpers shared by every folder's CMakeLists.txt.

# norvella_library(<name> [QT] [SOURCES ...] [GLOB] DEPS <libs...>)
# Declares a static library of the folder this is called from. With GLOB, every
# .cpp/.h in the folder (not below it) is a source. The library joins norvella_all.
function(norvella_library name)
  cmake_parse_arguments(ARG "GLOB" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(srcs ${ARG_SOURCES})
  if(ARG_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(APPEND srcs ${globbed})
  endif()
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|qrc)$")
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no source files in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(all_srcs ${ARG_SOURCES})
  if(ARG_GLOB)
    list(APPEND all_srcs ${globbed})
  endif()
  add_library(${name} STATIC ${all_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_link_libraries(norvella_all INTERFACE ${name})
endfunction()

# norvella_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|x11|audio|gl|e2e|realtime] [GUI] [TIMEOUT s])
# One GoogleTest executable, one CTest test. GUI tests get a QApplication; with
# the "unit" label they run on Qt's offscreen platform, with "x11" on an Xvfb
# display of their own (scripts/with-own-display.sh) while the services of
# scripts/with-test-services.sh run.
# TIMEOUT leaves room for a machine busy with other work (a load of 25 to 40
# on eight cores stretches a program ten times and more): at least six times
# what the program takes in a `make test` on a machine loaded to about 20,
# three times for the real-time pass, which runs alone and spends much of its
# time recording.
function(norvella_add_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE norvella_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE norvella_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if("audio" IN_LIST ARG_LABELS AND NOT "realtime" IN_LIST ARG_LABELS)
    # Audio tests listen on the sound server, against its clock: they run
    # after the parallel pass, one at a time, where nothing else plays into
    # the sinks they hear or takes the processor they keep time on
    # (scripts/run-tests.sh).
    list(APPEND ARG_LABELS realtime)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NORVELLA_SANITIZE)
    # Instrumented code runs a few times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
    foreach(label ${ARG_LABELS})
      if(label IN_LIST NORVELLA_SANITIZE_LABELS)
        add_dependencies(norvella_sanitize_tests ${name})
        break()
      endif()
    endforeach()
  endif()
  set(env "NORVELLA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(NOT "x11" IN_LIST ARG_LABELS AND NOT "e2e" IN_LIST ARG_LABELS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  # The services the program needs (the test main skips it as a whole when
  # one is missing): x11 tests the display, audio tests the sound server, and
  # end-to-end tests every service scripts/with-test-services.sh starts.
  set(needs)
  if("x11" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    list(APPEND needs display)
    # Programs that click and type would take the pointer and the keyboard
    # from each other on one display.
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/with-own-display.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if("audio" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    list(APPEND needs sound)
  endif()
  if("e2e" IN_LIST ARG_LABELS)
    list(APPEND needs session-bus)
  endif()
  list(JOIN needs "," needs)
  list(APPEND env "NORVELLA_TEST_NEEDS=${needs}")
  # A program that skipped a test exits with 77 (tests/Support/TestMain.cpp):
  # CTest shows it as skipped, so that a run that did not test is not green.
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${env}" SKIP_RETURN_CODE 77)
  if("audio" IN_LIST ARG_LABELS)
    # Audio tests play into and listen on the one default sink: another's
    # sound would be heard as theirs.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK default_sound_sink)
  endif()
endfunction()

# norvella_add_benchmark(<name> SOURCES ... [LIBS ...])
function(norvella_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(norvella_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
