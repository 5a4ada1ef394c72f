morvel_add_tests(services_tests LINKS morvel_services SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Base64Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtendedTimerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResidentMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SafeXmlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XmlNumbersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZeroedArrayTest.cpp)
# These also check how the processor uses the parameters and settings.
morvel_add_tests(parameter_tests LINKS morvel_processor SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ParameterHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParameterNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp)
