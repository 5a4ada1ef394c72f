# The embedded pictures and font as the editor looks them up and decodes them.
morvel_add_tests(resources_tests LINKS morvel_services MorvelBinaryData SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ResourcesTest.cpp)
