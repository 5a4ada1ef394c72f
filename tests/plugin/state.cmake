morvel_add_plugin_tests(state_tests
    ${CMAKE_CURRENT_LIST_DIR}/StateFormatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkippedMidiQueueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateProcessorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LiveEditLoudnessTest.cpp
    ${PROJECT_SOURCE_DIR}/resources/defaultstate/DefaultStateRecipe.cpp)
