morvel_add_tests(editor_frame_tests LINKS morvel_editor SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GuiLayoutTest.cpp)
