morvel_add_plugin_tests(parameter_tests
    ${CMAKE_CURRENT_LIST_DIR}/ParameterHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParameterNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XmlNumbersTest.cpp)
