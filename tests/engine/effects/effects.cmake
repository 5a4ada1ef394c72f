morvel_add_tests(effects_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EffectsTest.cpp)
