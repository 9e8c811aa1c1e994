# The real binary: start, settings window, exit through the tray menu.
add_test(NAME e2e_shell_start_exit
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell_binary_test.sh $<TARGET_FILE:ostrel>
    $<TARGET_FILE:ostrel_fake_provider>)
set_tests_properties(e2e_shell_start_exit PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS "x11;e2e" RESOURCE_LOCK "x11display;secret_service"
  ENVIRONMENT "OSTREL_TEST_CA_DIR=${OSTREL_TEST_CA_DIR}")
