morvel_add_plugin_benchmark(spline_bench ${CMAKE_CURRENT_LIST_DIR}/SplineBench.cpp)
