morvel_add_plugin_tests(frame_tests
    ${CMAKE_CURRENT_LIST_DIR}/ProcessorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecimationTest.cpp)
