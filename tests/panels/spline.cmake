# The spline shape editor: its point model without a display, and the editor, menus, shape
# files and preview strips on the checked JUCE.
morvel_add_tests(spline_model_tests LINKS morvel_panels SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/spline/SplinePointModelTest.cpp)
morvel_add_gui_tests(spline_drop_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/spline/SplineDropTest.cpp)
morvel_add_gui_tests(spline_editor_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/spline/SplineEditorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/spline/ShapeLibraryTest.cpp)
# Not a test: draws an editor being edited and its strip into a PNG (see the file's header).
add_executable(spline_editor_screenshot ${CMAKE_CURRENT_LIST_DIR}/spline/SplineEditorScreenshot.cpp)
target_include_directories(spline_editor_screenshot PRIVATE ${MORVEL_TEST_COMMON_DIR})
target_link_libraries(spline_editor_screenshot PRIVATE morvel_window morvel_juce X11)
