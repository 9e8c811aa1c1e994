# ostrel_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>]
#                 [X11] [DBUS] [CORE] [POSIX] [ENV <VAR=value...>] [TIMEOUT <seconds>])
#
# Makes a QtTest executable, registers it with CTest and sets its environment.
# Widget tests run on the offscreen platform; X11 tests use the X server that
# the test command started (DISPLAY), DBUS tests the private session bus.
# CORE tests link ostrel_core without Qt Widgets; on ELF systems a second test
# (<name>_links_without_widgets) checks that the program does not load it.
#
# On Windows (the cross build, run under wine) every test runs on the windows
# platform under the test command's X server: wine passes no QT_* variables
# on. Left out there (listed by CTest as not run): POSIX tests (their fixtures
# fork, change user, make FIFOs or send signals), X11 and DBUS tests, and
# tests linking a library that the Windows build does not have
# (OSTREL_TEST_LIBS_MISSING_ON_WINDOWS).
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
if(NOT WIN32 AND NOT APPLE)
  find_program(OSTREL_READELF NAMES readelf)
endif()

function(ostrel_add_test)
  cmake_parse_arguments(T "X11;DBUS;CORE;POSIX" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT T_NAME OR NOT T_SOURCES)
    message(FATAL_ERROR "ostrel_add_test: NAME and SOURCES are required")
  endif()
  if(WIN32)
    set(not_here)
    if(T_POSIX OR T_X11 OR T_DBUS)
      set(not_here "needs POSIX, X11 or D-Bus")
    endif()
    foreach(lib IN LISTS T_LIBS)
      if(lib IN_LIST OSTREL_TEST_LIBS_MISSING_ON_WINDOWS)
        set(not_here "needs ${lib}, which the Windows build does not have")
      endif()
    endforeach()
    if(not_here)
      # Listed as not run; the program is declared but never built, so what
      # the Linux build adds to the test and its target still has them to go
      # to.
      add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
      add_test(NAME ${T_NAME} COMMAND ${CMAKE_COMMAND} -E echo "not on Windows: ${not_here}")
      set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE LABELS not_on_windows)
      return()
    endif()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_CORE)
    target_link_libraries(${T_NAME} PRIVATE ostrel_flags ostrel_test_support_core Qt5::Test ${T_LIBS})
    if(OSTREL_READELF)
      add_test(NAME ${T_NAME}_links_without_widgets COMMAND ${OSTREL_READELF} -d $<TARGET_FILE:${T_NAME}>)
      set_tests_properties(${T_NAME}_links_without_widgets PROPERTIES
        PASS_REGULAR_EXPRESSION "libQt5Core" FAIL_REGULAR_EXPRESSION "libQt5Widgets")
    endif()
  else()
    target_link_libraries(${T_NAME} PRIVATE ostrel_flags ostrel_test_support Qt5::Test ${T_LIBS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})

  # Wine shows the build machine's files on drive Z:.
  set(drive)
  if(WIN32)
    set(drive "Z:")
    set_target_properties(${T_NAME} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/run_qt_test.sh)
  endif()
  set(env "OSTREL_SOURCE_DIR=${drive}${PROJECT_SOURCE_DIR}" "OSTREL_BINARY_DIR=${drive}${PROJECT_BINARY_DIR}"
    "OSTREL_TEST_CA_DIR=${drive}${OSTREL_TEST_CA_DIR}")
  set(labels ${T_LABELS})
  set(lock)
  if(T_X11)
    # As the program itself runs: raster painting only, no GL driver loaded.
    list(APPEND env "QT_QPA_PLATFORM=xcb" "QT_XCB_GL_INTEGRATION=none")
    list(APPEND labels x11)
    set(lock RESOURCE_LOCK x11display)
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_DBUS)
    list(APPEND labels dbus)
  endif()
  list(APPEND env ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(WIN32)
    # One wine prefix, one user profile (tests/support/system_paths.h), one
    # X display with real windows: the Windows tests run one at a time.
    set(lock RESOURCE_LOCK windows_profile)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} LABELS "${labels}" ${lock})
endfunction()
