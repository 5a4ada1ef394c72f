# The offline generator of the desktop menu's icon (not part of the plug-in; run by hand when the
# logo changes, its output is committed):
#   morvel_generate_icon <source>/resources/desktop/morvel.png
add_executable(morvel_generate_icon ${CMAKE_CURRENT_LIST_DIR}/icon/GenerateIcon.cpp)
target_include_directories(morvel_generate_icon PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(morvel_generate_icon PRIVATE morvel_editor morvel_juce)
