# A 4.6 MB preset clicked and loaded in the preset browser, parsed, and restored by a host.
morvel_add_benchmark(preset_load_bench LINKS morvel_panels SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresetLoadBench.cpp)
