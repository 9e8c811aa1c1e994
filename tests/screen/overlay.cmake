ostrel_add_test(NAME test_select_overlay SOURCES test_select_overlay.cpp)
ostrel_add_test(NAME test_capture SOURCES test_capture.cpp)
ostrel_add_test(NAME test_select_overlay_x11 SOURCES test_select_overlay_x11.cpp pattern_window.h X11)
