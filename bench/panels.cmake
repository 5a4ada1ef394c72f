# One keystroke in the wave-table formula editor, on the message thread.
morvel_add_benchmark(formula_editor_bench LINKS morvel_panels SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormulaEditorBench.cpp)
# A whole repaint of the editor and one knob's, at 100, 200 and 299 %, on the message thread.
morvel_add_benchmark(editor_repaint_bench LINKS morvel_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/EditorRepaintBench.cpp)
