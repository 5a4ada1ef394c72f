# The editor window: its size, refreshes and events from host threads, and two windows side by side.
morvel_add_gui_tests(window_frame_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EditorWindowTest.cpp)
target_include_directories(window_frame_tests PRIVATE ${MORVEL_EDITOR_TEST_DIR})
