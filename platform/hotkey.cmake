# Global hotkeys: the key-name parser is shared; one hook per OS.
target_sources(ostrel_platform PRIVATE key_names.h key_names.cpp)
if(WIN32)
  target_sources(ostrel_platform PRIVATE
    keyboard_hook_win32.h keyboard_hook_win32.cpp keyboard_hook_win32_qt.cpp)
else()
  target_sources(ostrel_platform PRIVATE
    x11_key_map.h x11_key_map.cpp keyboard_hook_x11.cpp)
endif()
