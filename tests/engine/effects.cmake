morvel_add_plugin_tests(effects_tests
    ${CMAKE_CURRENT_LIST_DIR}/EffectsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SineRotatorTest.cpp)
