morvel_add_tests(voiceblock_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/modulation/AHDSREnvelopeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/TempoDivisionTableTest.cpp)
