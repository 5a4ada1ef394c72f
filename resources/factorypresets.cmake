# The offline generator of the factory presets (not part of the plug-in; run by hand when the
# presets change, its output is committed):
#   morvel_generate_factory_presets <source>/resources/factorypresets/archive
#   python3 <source>/resources/factorypresets/make-archive.py
# It builds each preset on a processor instance and saves it with the processor's own writer.
add_executable(morvel_generate_factory_presets
    ${CMAKE_CURRENT_LIST_DIR}/factorypresets/GenerateFactoryPresets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/factorypresets/FactoryPresetRecipes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/factorypresets/PresetBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/factorypresets/PresetRender.cpp
    ${CMAKE_CURRENT_LIST_DIR}/defaultstate/DefaultStateRecipe.cpp)
target_include_directories(morvel_generate_factory_presets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(morvel_generate_factory_presets PRIVATE morvel_processor morvel_juce)
