# The formula language alone: evaluating a whole formula table, and compile time
# against formula length.
add_executable(expression_bench ${CMAKE_CURRENT_LIST_DIR}/ExpressionBench.cpp)
target_link_libraries(expression_bench PRIVATE morvel_expression benchmark::benchmark benchmark::benchmark_main)
