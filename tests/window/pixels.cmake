# The editor's images at large sizes: copied to the window's pixels, never resampled.
morvel_add_gui_tests(window_pixel_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PixelCopiesTest.cpp)
target_include_directories(window_pixel_tests PRIVATE ${MORVEL_EDITOR_TEST_DIR} ${PROJECT_SOURCE_DIR}/tests/panels)
