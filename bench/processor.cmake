# A new instance until its first block returns.
morvel_add_benchmark(processor_bench LINKS morvel_processor SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessorBench.cpp)
