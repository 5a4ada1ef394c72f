morvel_add_tests(classic_oscillator_tests LINKS morvel_processor SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/MinBlepTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/ClassicOscillatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/ClassicAliasingTest.cpp
    ${CMAKE_SOURCE_DIR}/resources/minblep/MinBlepGenerator.cpp)
