morvel_add_gui_tests(panel_modulation_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/modulation/EnvelopePanelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/AuxPanelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/LfoPanelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationEditorTest.cpp)
