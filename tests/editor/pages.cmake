morvel_add_gui_tests(editor_page_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PagesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsMenuTest.cpp)
