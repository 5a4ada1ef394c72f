# The block with a chord's note-ons against the one after it.
morvel_add_benchmark(note_start_bench LINKS morvel_processor SOURCES ${CMAKE_CURRENT_LIST_DIR}/NoteStartBench.cpp)
target_compile_definitions(note_start_bench PRIVATE MORVEL_BENCH_STATES="${CMAKE_CURRENT_LIST_DIR}/states")
