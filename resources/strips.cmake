# The offline generator of the knob and wheel film strips and the editor's textures in
# resources/data (not part of the plug-in; run by hand when the pictures change, its output is
# committed):
#   morvel_generate_strips <source>/resources/data
# It draws with JUCE's software renderer and writes PNG files.
add_executable(morvel_generate_strips
    ${CMAKE_CURRENT_LIST_DIR}/strips/GenerateStrips.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strips/FilmStrips.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strips/Textures.cpp)
target_include_directories(morvel_generate_strips PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(morvel_generate_strips PRIVATE morvel_juce)
