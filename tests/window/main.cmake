morvel_add_gui_tests(window_main_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainGuiTest.cpp)
target_include_directories(window_main_tests PRIVATE ${MORVEL_EDITOR_TEST_DIR})
