# The offline generator of the default state document (not part of the plug-in; run by hand
# when the default sound changes, its output is committed):
#   morvel_generate_default_state <source>/resources/data/init3.morvelpreset
# It reuses the processor library for the document writer and the built-in shapes.
add_executable(morvel_generate_default_state
    ${CMAKE_CURRENT_LIST_DIR}/defaultstate/GenerateDefaultState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/defaultstate/DefaultStateRecipe.cpp)
target_include_directories(morvel_generate_default_state PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(morvel_generate_default_state PRIVATE morvel_processor morvel_juce)
