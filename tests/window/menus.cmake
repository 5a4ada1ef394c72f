# The editor's pop-up menus shown on a display: ctest runs the whole executable on its own
# virtual display (xvfb-run, installed with the tests' packages), where a menu really opens.
add_executable(window_menu_tests ${CMAKE_CURRENT_LIST_DIR}/EditorMenusTest.cpp ${CMAKE_CURRENT_LIST_DIR}/XErrors.cpp
    ${MORVEL_TEST_COMMON_DIR}/GuiTestMain.cpp)
target_include_directories(window_menu_tests PRIVATE ${MORVEL_TEST_COMMON_DIR} ${MORVEL_EDITOR_TEST_DIR})
find_library(MORVEL_X11_LIBRARY X11 REQUIRED)
target_link_libraries(window_menu_tests PRIVATE morvel_window_checked morvel_juce_checked GTest::gtest ${MORVEL_X11_LIBRARY})
add_test(NAME window_menus_on_a_display
    COMMAND xvfb-run -a -s "-screen 0 1366x768x24" $<TARGET_FILE:window_menu_tests>)
morvel_time_limit(window_menus_on_a_display 600)
