# The spline shape editor: its point model without a display, and the editor, menus, shape
# files and preview strips on the checked JUCE.
morvel_add_tests(spline_model_tests LINKS morvel_editor SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SplinePointModelTest.cpp)
