# Global hotkeys: the key-name parser (no display needed) and the X11 hook
# against the test command's X server, with keys typed by xdotool.
ostrel_add_test(NAME test_key_names SOURCES test_key_names.cpp)

if(NOT WIN32)
  add_executable(hotkey_text_client hotkey_text_client.cpp)
  target_link_libraries(hotkey_text_client PRIVATE ostrel_flags Qt5::Widgets)
  ostrel_add_test(NAME test_keyboard_hook_x11 SOURCES test_keyboard_hook_x11.cpp X11
    ENV HOTKEY_TEXT_CLIENT=$<TARGET_FILE:hotkey_text_client> TIMEOUT 180)
  add_dependencies(test_keyboard_hook_x11 hotkey_text_client)
endif()
