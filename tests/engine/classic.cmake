morvel_add_tests(classic_oscillator_tests LINKS morvel_processor SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MinBlepTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicOscillatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicAliasingTest.cpp
    ${CMAKE_SOURCE_DIR}/resources/minblep/MinBlepGenerator.cpp)
