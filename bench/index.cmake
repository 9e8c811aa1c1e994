# The file-name index: scan against find + a C inserter, query against the
# sqlite3 command-line tool.
add_executable(index_floor_insert index_floor_insert.c)
target_link_libraries(index_floor_insert PRIVATE SQLite::SQLite3)
ostrel_add_bench(bench_index bench_index.cpp)
target_compile_definitions(bench_index PRIVATE OSTREL_INDEX_FLOOR_INSERT="$<TARGET_FILE:index_floor_insert>")
add_dependencies(bench_index index_floor_insert)
