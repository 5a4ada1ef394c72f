morvel_add_plugin_tests(version_check_tests
    ${CMAKE_CURRENT_LIST_DIR}/VersionCheckTest.cpp)
