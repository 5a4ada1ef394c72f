# A 4.6 MB preset clicked and loaded in the preset browser, parsed, and restored by a host;
# a switch between presets in a whole editor.
morvel_add_benchmark(preset_load_bench LINKS morvel_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/PresetLoadBench.cpp)
