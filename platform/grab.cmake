# Screen grab: xcb (with MIT-SHM where offered) on X11, GDI on Windows.
if(WIN32)
  target_sources(ostrel_platform PRIVATE
    screen_grab_win32.h screen_grab_win32.cpp screen_grab_win32_adapter.cpp)
  target_link_libraries(ostrel_platform PRIVATE user32 gdi32)
else()
  target_sources(ostrel_platform PRIVATE
    screen_grab_x11.h screen_grab_x11.cpp
    x11_pixel_format.h x11_pixel_format.cpp)
endif()
