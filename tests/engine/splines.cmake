morvel_add_tests(spline_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SplineTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplineOscillatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BuiltInShapesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplineEnvelopeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplineToWaveConverterTest.cpp)
