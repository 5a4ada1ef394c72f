morvel_add_plugin_tests(wavetable_tests
    ${CMAKE_CURRENT_LIST_DIR}/WaveTableStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaveFileChunksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BandLimitingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaveTableOscillatorTest.cpp)
