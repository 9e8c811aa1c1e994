# Start-up of the real binary against two floors built with the same flags: a
# bare Qt Widgets program with one empty window, and a program with the same
# tray, settings form and style sheet but none of ostrel's own work. The
# harness starts them with fork/exec.
if(UNIX)
  add_executable(bench_startup_bare_qt startup_bare.cpp)
  target_include_directories(bench_startup_bare_qt PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_startup_bare_qt PRIVATE ostrel_flags Qt5::Widgets)

  add_executable(bench_startup_same_widgets startup_same_widgets.cpp ${PROJECT_SOURCE_DIR}/app/app_stylesheet.cpp
    ${PROJECT_SOURCE_DIR}/app/resources/app.qrc)
  target_include_directories(bench_startup_same_widgets PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_startup_same_widgets PRIVATE ostrel_flags Qt5::Widgets)

  ostrel_add_bench(bench_startup bench_startup.cpp)
  target_compile_definitions(bench_startup PRIVATE
    OSTREL_BIN="$<TARGET_FILE:ostrel>"
    OSTREL_BARE_QT_BIN="$<TARGET_FILE:bench_startup_bare_qt>"
    OSTREL_SAME_WIDGETS_BIN="$<TARGET_FILE:bench_startup_same_widgets>")
  add_dependencies(bench_startup ostrel bench_startup_bare_qt bench_startup_same_widgets)
endif()
