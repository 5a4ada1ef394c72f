# The oscillator panels, their shape previews, the wave-table menu and editors, and the pop-ups.
morvel_add_gui_tests(panels_oscillator_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/OscillatorPanelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/OscillatorPreviewsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/WaveTableMenuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/WaveTableEditorsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopUpsTest.cpp)
