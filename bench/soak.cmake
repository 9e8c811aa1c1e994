# 1,000 follow-ups against the local fake provider, RSS sampled (run by hand).
if(UNIX AND TARGET ostrel_fake_provider_lib)
  add_executable(bench_soak bench_soak.cpp)
  target_link_libraries(bench_soak PRIVATE ostrel_gui ostrel_flags ostrel_fake_provider_lib)
endif()
