# The synthesizer's key and pedal bookkeeping on the checked JUCE, whose assertions fail a test.
morvel_add_gui_tests(voice_bookkeeping_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceBookkeepingTest.cpp)
