morvel_add_plugin_benchmark(effects_bench ${CMAKE_CURRENT_LIST_DIR}/EffectsBench.cpp)
