# The GDI screen grab, reading back a window of known pixels under wine.
add_executable(test_screen_grab_win32
  ${CMAKE_CURRENT_LIST_DIR}/test_screen_grab_win32.cpp
  ${OSTREL_ROOT}/platform/win32/screen_grab_win32.cpp)
target_link_libraries(test_screen_grab_win32 PRIVATE user32 gdi32)
add_test(NAME test_screen_grab_win32 COMMAND test_screen_grab_win32)
set_tests_properties(test_screen_grab_win32 PROPERTIES TIMEOUT 120)
