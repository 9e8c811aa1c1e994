# The real program driven under the test command's X server with xdotool,
# against the local fake provider as its Gemini endpoint.
ostrel_add_test(NAME test_e2e_explain SOURCES test_e2e_explain.cpp e2e_rig.h e2e_rig.cpp
  LIBS nlohmann_json::nlohmann_json X11 TIMEOUT 120
  ENV "OSTREL_E2E_PROGRAM=$<TARGET_FILE:ostrel>" "OSTREL_E2E_FAKE_PROVIDER=$<TARGET_FILE:ostrel_fake_provider>")
add_dependencies(test_e2e_explain ostrel ostrel_fake_provider)

# The files window end to end: the hotkey, a real XDND drag from a second X
# client, the click-to-choose dialog, the label read over AT-SPI from a bus of
# the test's own, the requests and the log.
add_executable(ostrel_e2e_drag_source drag_source.cpp)
target_link_libraries(ostrel_e2e_drag_source PRIVATE ostrel_flags Qt5::Widgets)
find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
find_package(X11 REQUIRED)
ostrel_add_test(NAME test_e2e_files SOURCES test_e2e_files.cpp e2e_rig.h e2e_rig.cpp a11y_rig.h a11y_rig.cpp
  LIBS nlohmann_json::nlohmann_json Qt5::DBus X11::X11 X11 TIMEOUT 180
  ENV "OSTREL_E2E_PROGRAM=$<TARGET_FILE:ostrel>" "OSTREL_E2E_FAKE_PROVIDER=$<TARGET_FILE:ostrel_fake_provider>"
      "OSTREL_E2E_DRAG_SOURCE=$<TARGET_FILE:ostrel_e2e_drag_source>")
add_dependencies(test_e2e_files ostrel ostrel_fake_provider ostrel_e2e_drag_source)

# Live watch end to end: a changing window, frames, silence and the tray.
ostrel_add_test(NAME test_e2e_live SOURCES test_e2e_live.cpp e2e_rig.h e2e_rig.cpp
  LIBS nlohmann_json::nlohmann_json X11 TIMEOUT 120
  ENV "OSTREL_E2E_PROGRAM=$<TARGET_FILE:ostrel>" "OSTREL_E2E_FAKE_PROVIDER=$<TARGET_FILE:ostrel_fake_provider>")
add_dependencies(test_e2e_live ostrel ostrel_fake_provider)

# File-name search end to end: the first search scans a temporary home, the
# fake provider's keywords find the file, "Add to chat" loads it.
ostrel_add_test(NAME test_e2e_search SOURCES test_e2e_search.cpp e2e_rig.h e2e_rig.cpp a11y_rig.h a11y_rig.cpp
  LIBS nlohmann_json::nlohmann_json Qt5::DBus X11::X11 X11 TIMEOUT 180
  ENV "OSTREL_E2E_PROGRAM=$<TARGET_FILE:ostrel>" "OSTREL_E2E_FAKE_PROVIDER=$<TARGET_FILE:ostrel_fake_provider>")
add_dependencies(test_e2e_search ostrel ostrel_fake_provider)
