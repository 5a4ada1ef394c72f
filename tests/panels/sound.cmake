morvel_add_gui_tests(panels_sound_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sound/FilterPanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound/EffectsPanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound/MiscPanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/WheelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogoTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound/SoundSectionsInEditorTest.cpp)
