morvel_add_tests(wavetable_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WaveTableStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaveFileChunksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BandLimitingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaveTableOscillatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormulaTablesTest.cpp)
