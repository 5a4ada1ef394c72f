morvel_add_gui_tests(editor_frame_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GuiLayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColourSchemeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RepaintTest.cpp)
