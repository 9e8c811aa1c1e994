# Request bodies of a heavy conversation: time against a plain copy, peak heap.
ostrel_add_bench(bench_ai_body bench_ai_body.cpp)

# A follow-up's Return-to-arrival at the local HTTPS fake against a plain
# libcurl POST of the same body.
if(NOT WIN32 AND TARGET ostrel_fake_provider_lib)
  ostrel_add_bench(bench_https bench_https.cpp)
  target_link_libraries(bench_https PRIVATE ostrel_fake_provider_lib CURL::libcurl)
  target_compile_definitions(bench_https PRIVATE OSTREL_BENCH_TEST_CA_DIR="${PROJECT_BINARY_DIR}/test-ca")
endif()
