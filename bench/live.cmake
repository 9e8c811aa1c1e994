# Live watch: a still tick against a bare grab + memcmp, frame encoding
# against ImageMagick, CPU while watching and memory over 1,000 frames (the
# last one against the local fake provider of the tests).
if(NOT WIN32 AND TARGET ostrel_fake_provider_lib)
  ostrel_add_bench(bench_live bench_live.cpp)
  target_link_libraries(bench_live PRIVATE ostrel_fake_provider_lib)
  target_compile_definitions(bench_live PRIVATE OSTREL_BENCH_CA_DIR="${OSTREL_TEST_CA_DIR}")
endif()
