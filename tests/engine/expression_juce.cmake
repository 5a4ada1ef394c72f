morvel_add_tests(expression_juce_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wavetables/ExpressionJuceTest.cpp)
