# Start-up of the real binary against a bare Qt Widgets program with one empty
# window, built with the same flags. The harness starts them with fork/exec.
if(UNIX)
  add_executable(bench_startup_bare_qt startup_bare.cpp)
  target_link_libraries(bench_startup_bare_qt PRIVATE ostrel_flags Qt5::Widgets)

  ostrel_add_bench(bench_startup bench_startup.cpp)
  target_compile_definitions(bench_startup PRIVATE
    OSTREL_BIN="$<TARGET_FILE:ostrel>"
    OSTREL_BARE_QT_BIN="$<TARGET_FILE:bench_startup_bare_qt>")
  add_dependencies(bench_startup ostrel bench_startup_bare_qt)
endif()
