# The Win32 keyboard hook and its key-name parser, fed by SendInput under wine.
add_executable(test_keyboard_hook_win32
  ${CMAKE_CURRENT_LIST_DIR}/test_keyboard_hook_win32.cpp
  ${OSTREL_ROOT}/platform/win32/keyboard_hook_win32.cpp
  ${OSTREL_ROOT}/platform/key_names.cpp)
target_link_libraries(test_keyboard_hook_win32 PRIVATE user32)
add_test(NAME test_keyboard_hook_win32 COMMAND test_keyboard_hook_win32)
set_tests_properties(test_keyboard_hook_win32 PROPERTIES TIMEOUT 180)
