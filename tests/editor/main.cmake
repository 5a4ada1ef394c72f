morvel_add_gui_tests(editor_main_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainGuiTest.cpp)
