add_executable(index_scan_child index_scan_child.cpp)
target_link_libraries(index_scan_child PRIVATE ostrel_core ostrel_flags)

ostrel_add_test(NAME test_index SOURCES test_index.cpp search_fixture.h)
target_compile_definitions(test_index PRIVATE INDEX_SCAN_CHILD="$<TARGET_FILE:index_scan_child>")
add_dependencies(test_index index_scan_child)
ostrel_add_test(NAME test_name_query SOURCES test_name_query.cpp search_fixture.h)
ostrel_add_test(NAME test_file_search_worker SOURCES test_file_search_worker.cpp search_fixture.h
  LIBS ostrel_fake_provider_lib)
ostrel_add_test(NAME test_files_window_search SOURCES test_files_window_search.cpp search_fixture.h
  LIBS ostrel_fake_provider_lib TIMEOUT 180)
if(WIN32)
  # Not run under wine yet: some of its names end in dots ("notes.", "..."),
  # which Windows cuts off, and its killed-scan case hangs there.
  set_tests_properties(test_index PROPERTIES DISABLED TRUE)
endif()
