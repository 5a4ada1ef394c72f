morvel_add_tests(render_regression_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RenderRegressionTest.cpp)
