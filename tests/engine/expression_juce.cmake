morvel_add_plugin_tests(expression_juce_tests
    ${CMAKE_CURRENT_LIST_DIR}/ExpressionJuceTest.cpp)
