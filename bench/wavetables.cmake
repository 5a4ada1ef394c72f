# Band-limiting a 256-frame wave table, and the wave-table oscillator per sample.
morvel_add_plugin_benchmark(wavetable_bench ${CMAKE_CURRENT_LIST_DIR}/WaveTableBench.cpp)
