morvel_add_gui_tests(panels_sound_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FilterPanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectsPanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MiscPanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WheelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogoTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SoundSectionsInEditorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextInTheEditorTest.cpp)
