# The explain window's thinking-line removal and the capture's hand-over.
ostrel_add_bench(bench_chat bench_chat.cpp)
