# The files window's longest event-loop stall during large drops. The trees
# are built with the collector tests' fixture, so this needs the tests.
if(TARGET ostrel_collector_fixture)
  ostrel_add_bench(bench_files_window bench_files_window.cpp)
  target_link_libraries(bench_files_window PRIVATE ostrel_collector_fixture)
  target_include_directories(bench_files_window PRIVATE ${PROJECT_SOURCE_DIR})
endif()
