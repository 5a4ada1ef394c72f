morvel_add_tests(wavetable_tests CHECKED LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/WaveTableStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/WaveFileChunksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/BandLimitingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/WaveTableOscillatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/WaveTableLanesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/FormulaTablesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simd/LanesBuiltTest.cpp)
target_compile_definitions(wavetable_tests PRIVATE MORVEL_TESTED_ENGINE=Checked)
