# Preset files, the factory archive and its installation, and every factory preset played.
morvel_add_gui_tests(preset_files_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/presets/PresetFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/presets/FactoryPresetsTest.cpp
    ${PROJECT_SOURCE_DIR}/resources/factorypresets/PresetRender.cpp)
# The preset browser on an editor's main component.
morvel_add_gui_tests(preset_browser_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/presets/PresetsBrowserTest.cpp
    ${PROJECT_SOURCE_DIR}/resources/factorypresets/PresetRender.cpp)
target_include_directories(preset_browser_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/editor)
