# Band-limiting a 256-frame wave table, and the wave-table oscillator per sample.
morvel_add_benchmark(wavetable_bench LINKS morvel_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaveTableBench.cpp)
