morvel_add_benchmark(voice_bench LINKS morvel_processor SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceBench.cpp)
