# Request bodies of a heavy conversation: time against a plain copy, peak heap.
ostrel_add_bench(bench_ai_body bench_ai_body.cpp)
