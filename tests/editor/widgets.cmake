morvel_add_gui_tests(editor_widget_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KnobTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChoiceAndButtonTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatusLineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SmallDisplaysTest.cpp)
