# The editor beside host and audio threads, or without blocks (scripts/tsan.sh runs it under
# ThreadSanitizer).
morvel_add_gui_tests(window_thread_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EditorThreadsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IdleTimersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreviewsWithoutBlocksTest.cpp)
target_compile_definitions(window_thread_tests PRIVATE
    MORVEL_FACTORY_PRESET_DIR="${PROJECT_SOURCE_DIR}/resources/factorypresets/archive/factory")
target_include_directories(window_thread_tests PRIVATE ${MORVEL_EDITOR_TEST_DIR} ${PROJECT_SOURCE_DIR}/tests/panels)
