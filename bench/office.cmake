ostrel_add_bench(bench_office bench_office.cpp)
