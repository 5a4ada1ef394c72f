morvel_add_plugin_tests(render_regression_tests
    ${CMAKE_CURRENT_LIST_DIR}/RenderRegressionTest.cpp)
