# The voice filter's ladder alone and in batches of channels side by side.
morvel_add_benchmark(filter_bench LINKS morvel_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/FilterBench.cpp)
