ostrel_add_test(NAME test_select_overlay SOURCES test_select_overlay.cpp)
ostrel_add_test(NAME test_capture SOURCES test_capture.cpp)
ostrel_add_test(NAME test_select_overlay_x11 SOURCES test_select_overlay_x11.cpp X11)
# The same drag on a screen scaled by 1.5: logical positions must be mapped
# back to the device pixels the user dragged over.
if(NOT WIN32)
add_test(NAME test_select_overlay_x11_scaled COMMAND test_select_overlay_x11)
get_test_property(test_select_overlay_x11 ENVIRONMENT _overlay_x11_env)
set_tests_properties(test_select_overlay_x11_scaled PROPERTIES
  ENVIRONMENT "${_overlay_x11_env};QT_SCALE_FACTOR=1.5" TIMEOUT 120 LABELS x11 RESOURCE_LOCK x11display)
endif()
