morvel_add_tests(voiceblock_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AHDSREnvelopeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulationListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TempoDivisionTableTest.cpp)
