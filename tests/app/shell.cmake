# Settings window, routing and tray, on the platform doubles (offscreen). The
# providers point at a closed local port: explain windows opened here get
# their error answer at once instead of reaching out.
set(_shell_test_env
  OSTREL_GEMINI_BASE_URL=https://127.0.0.1:9
  OSTREL_CLAUDE_BASE_URL=https://127.0.0.1:9
  OSTREL_GPT_BASE_URL=https://127.0.0.1:9
  OSTREL_RELAY_BASE_URL=https://127.0.0.1:9)
ostrel_add_test(NAME test_settings_window SOURCES test_settings_window.cpp shell_rig.h ENV ${_shell_test_env})
ostrel_add_test(NAME test_routing SOURCES test_routing.cpp shell_rig.h ENV ${_shell_test_env}
  LIBS ostrel_fake_provider_lib)
ostrel_add_test(NAME test_tray SOURCES test_tray.cpp)
ostrel_add_test(NAME test_app_stylesheet SOURCES test_app_stylesheet.cpp)
# The program's main itself, on the real platform facilities.
ostrel_add_test(NAME test_main SOURCES test_main.cpp main_rig.h program_main.cpp X11 DBUS LIBS ${CMAKE_DL_LIBS})
# libcurl's headers only: the test checks that the program loads it itself.
target_include_directories(test_main PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
set_tests_properties(test_main PROPERTIES RESOURCE_LOCK "x11display;secret_service")
# Every window's controls carry names a screen reader can say.
ostrel_add_test(NAME test_accessible_names SOURCES test_accessible_names.cpp shell_rig.h ENV ${_shell_test_env})
# The same main left while a request hangs at the provider.
ostrel_add_test(NAME test_exit_with_request SOURCES test_exit_with_request.cpp main_rig.h program_main.cpp X11 DBUS
  LIBS ostrel_fake_provider_lib CURL::libcurl)
add_dependencies(test_exit_with_request ostrel_fake_provider)
set_tests_properties(test_exit_with_request PROPERTIES RESOURCE_LOCK "x11display;secret_service")
# The program's own options, on the real binary without a display.
add_test(NAME app_command_line COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/command_line_test.sh $<TARGET_FILE:ostrel>)
set_tests_properties(app_command_line PROPERTIES TIMEOUT 60)
if(WIN32)
  set_tests_properties(app_command_line PROPERTIES ENVIRONMENT OSTREL_TEST_RUNNER=wine RESOURCE_LOCK windows_profile)
endif()
