# The real program driven under the test command's X server with xdotool,
# against the local fake provider as its Gemini endpoint.
ostrel_add_test(NAME test_e2e_explain SOURCES test_e2e_explain.cpp e2e_rig.h e2e_rig.cpp
  LIBS nlohmann_json::nlohmann_json X11 TIMEOUT 120
  ENV "OSTREL_E2E_PROGRAM=$<TARGET_FILE:ostrel>" "OSTREL_E2E_FAKE_PROVIDER=$<TARGET_FILE:ostrel_fake_provider>")
add_dependencies(test_e2e_explain ostrel ostrel_fake_provider)
