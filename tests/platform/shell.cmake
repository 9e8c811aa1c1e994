# The Linux desktop shell against a fake file manager on the private session
# bus, under the test command's X server (Qt's desktop services need a real
# platform plugin).
if(NOT WIN32)
  find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
  ostrel_add_test(NAME test_shell_freedesktop SOURCES test_shell_freedesktop.cpp X11 DBUS LIBS Qt5::DBus)
endif()
