morvel_add_tests(services_tests CHECKED LINKS morvel_services SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ArchitectureTablesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Base64Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtendedTimerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LockOrderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResidentMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SafeXmlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XmlNumbersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZeroedArrayTest.cpp)
# The architecture page's tables are compared with the code they describe.
target_compile_definitions(services_tests PRIVATE MORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# These also check how the processor uses the parameters and settings.
morvel_add_tests(parameter_tests CHECKED LINKS morvel_processor SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ParameterHandlerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParameterNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp)
