if(NOT WIN32)
  ostrel_add_bench(bench_grab bench_grab.cpp)
  target_link_libraries(bench_grab PRIVATE PkgConfig::XCB)
endif()
