morvel_add_tests(sine_rotator_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/SineRotatorTest.cpp)
