# The audio thread beside other threads holding the locks it used to take.
morvel_add_plugin_tests(realtime_tests ${CMAKE_CURRENT_LIST_DIR}/RealtimeLocksTest.cpp)
