morvel_add_tests(voice_tests LINKS morvel_engine SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/voice/VoiceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voice/SynthesizerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simd/LanesBuiltTest.cpp)
target_compile_definitions(voice_tests PRIVATE MORVEL_TESTED_ENGINE=Shipped)
# The voices as the processor builds and drives them.
morvel_add_plugin_tests(processor_voice_tests
    ${CMAKE_CURRENT_LIST_DIR}/voice/ProcessorVoicesTest.cpp)
# Wraps malloc for the whole executable, so it stands alone.
morvel_add_plugin_tests(voice_allocation_tests
    ${CMAKE_CURRENT_LIST_DIR}/voice/VoiceAllocationTest.cpp)
