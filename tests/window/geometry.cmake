# Every panel and pop-up of the editor at 50, 100 and 200 %: nothing outside its parent, no
# text cut or covering another.
morvel_add_gui_tests(window_geometry_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EditorGeometryTest.cpp)
target_include_directories(window_geometry_tests PRIVATE ${MORVEL_EDITOR_TEST_DIR} ${PROJECT_SOURCE_DIR}/tests/panels)
