# Global hotkeys: the key-name parser is shared; one hook per OS.
if(WIN32)
  target_sources(ostrel_platform PRIVATE
    win32/keyboard_hook_win32.h win32/keyboard_hook_win32.cpp win32/keyboard_hook_win32_adapter.cpp)
  ostrel_platform_backend("keyboard hook" "win32 (low-level keyboard hook)")
else()
  target_sources(ostrel_platform PRIVATE
    x11/x11_key_map.h x11/x11_key_map.cpp x11/keyboard_hook_x11.cpp)
  ostrel_platform_backend("keyboard hook" "x11 (XInput 2 raw keys)")
endif()
