ostrel_add_test(NAME test_conversation_log SOURCES test_conversation_log.cpp)
# Time stamps and archive names in ASCII digits whatever the system locale
# (set through the POSIX locale variables).
if(NOT WIN32)
add_test(NAME test_conversation_log_arabic_locale COMMAND test_conversation_log)
get_test_property(test_conversation_log ENVIRONMENT _conversation_log_env)
set_tests_properties(test_conversation_log_arabic_locale PROPERTIES
  ENVIRONMENT "${_conversation_log_env};LC_ALL=ar_EG.UTF-8;LANG=ar_EG.UTF-8" TIMEOUT 120)
endif()
ostrel_add_test(NAME test_chat_window SOURCES test_chat_window.cpp)
ostrel_add_test(NAME test_chat_window_requests SOURCES test_chat_window_requests.cpp
  LIBS ostrel_fake_provider_lib nlohmann_json::nlohmann_json)
ostrel_add_test(NAME test_chat_window_x11 SOURCES test_chat_window_x11.cpp X11)
