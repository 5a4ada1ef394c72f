# One keystroke in the wave-table formula editor, on the message thread.
morvel_add_benchmark(formula_editor_bench LINKS morvel_panels SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormulaEditorBench.cpp)
