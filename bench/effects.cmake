morvel_add_benchmark(effects_bench LINKS morvel_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/EffectsBench.cpp)
