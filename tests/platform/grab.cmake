if(NOT WIN32)
  ostrel_add_test(NAME test_x11_pixel_format SOURCES test_x11_pixel_format.cpp)
  ostrel_add_test(NAME test_screen_grab_x11 SOURCES test_screen_grab_x11.cpp X11)
endif()
