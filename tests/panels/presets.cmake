# Preset files, the factory archive and its installation, and every factory preset played.
morvel_add_gui_tests(preset_files_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PresetFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryPresetsTest.cpp
    ${PROJECT_SOURCE_DIR}/resources/factorypresets/PresetRender.cpp)
