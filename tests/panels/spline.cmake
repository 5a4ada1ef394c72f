# The spline shape editor: its point model without a display, and the editor, menus, shape
# files and preview strips on the checked JUCE.
morvel_add_tests(spline_model_tests LINKS morvel_editor SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SplinePointModelTest.cpp)
morvel_add_gui_tests(spline_drop_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SplineDropTest.cpp)
morvel_add_gui_tests(spline_editor_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SplineEditorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShapeLibraryTest.cpp)
