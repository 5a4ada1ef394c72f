morvel_add_plugin_tests(soak_tests
    ${CMAKE_CURRENT_LIST_DIR}/SoakTest.cpp)
