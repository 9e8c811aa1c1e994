# The files window offscreen, and its requests against the local HTTPS fake.
ostrel_add_test(NAME test_files_window SOURCES test_files_window.cpp LIBS ostrel_collector_fixture)
ostrel_add_test(NAME test_files_window_requests SOURCES test_files_window_requests.cpp
  LIBS ostrel_collector_fixture ostrel_fake_provider_lib nlohmann_json::nlohmann_json)
