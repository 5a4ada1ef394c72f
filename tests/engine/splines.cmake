morvel_add_tests(spline_tests CHECKED LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shapes/SplineTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/SplineOscillatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shapes/BuiltInShapesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/SplineEnvelopeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/SplineToWaveConverterTest.cpp)
