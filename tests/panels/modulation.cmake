morvel_add_gui_tests(panel_modulation_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EnvelopePanelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulationRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AuxPanelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LfoPanelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulationEditorTest.cpp)
