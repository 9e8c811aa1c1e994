# The Win32 shell: Explorer's command line and start, ShellExecute "open",
# against a recording stand-in under wine.
add_executable(record_command_line record_command_line.cpp)
add_executable(test_shell_win32
  test_shell_win32.cpp
  ${OSTREL_ROOT}/platform/win32/shell_win32.cpp)
target_link_libraries(test_shell_win32 PRIVATE shell32 ole32 advapi32)
add_dependencies(test_shell_win32 record_command_line)
add_test(NAME test_shell_win32 COMMAND test_shell_win32)
set_tests_properties(test_shell_win32 PROPERTIES TIMEOUT 120)
