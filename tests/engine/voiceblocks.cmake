morvel_add_plugin_tests(voiceblock_tests
    ${CMAKE_CURRENT_LIST_DIR}/AHDSREnvelopeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulationListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceFilterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TempoDivisionTableTest.cpp)
