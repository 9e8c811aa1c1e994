# Screen grab: xcb (with MIT-SHM where offered) on X11, GDI on Windows.
if(WIN32)
  target_sources(ostrel_platform PRIVATE
    win32/screen_grab_win32.h win32/screen_grab_win32.cpp win32/screen_grab_win32_adapter.cpp)
  target_link_libraries(ostrel_platform PRIVATE user32 gdi32)
  ostrel_platform_backend("screen grab" "win32 (GDI)")
else()
  target_sources(ostrel_platform PRIVATE
    x11/screen_grab_x11.h x11/screen_grab_x11.cpp
    x11/x11_pixel_format.h x11/x11_pixel_format.cpp)
  ostrel_platform_backend("screen grab" "x11 (xcb, MIT-SHM where offered)")
endif()
