morvel_add_tests(filter_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VoiceFilterTest.cpp)
