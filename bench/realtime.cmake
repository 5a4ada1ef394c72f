# Block times under an open editor, host automation, preset loads and a second instance
# (scripts/bench-realtime.sh builds and runs it): a program of its own, timed in real time.
add_executable(realtime_bench ${CMAKE_CURRENT_LIST_DIR}/RealtimeBench.cpp)
target_link_libraries(realtime_bench PRIVATE morvel_editor morvel_juce)
target_compile_definitions(realtime_bench PRIVATE
    MORVEL_FACTORY_PRESET_DIR="${PROJECT_SOURCE_DIR}/resources/factorypresets/archive/factory")
