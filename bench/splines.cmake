morvel_add_benchmark(spline_bench LINKS morvel_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/SplineBench.cpp)
