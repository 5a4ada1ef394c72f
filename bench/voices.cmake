morvel_add_plugin_benchmark(voice_bench ${CMAKE_CURRENT_LIST_DIR}/VoiceBench.cpp)
