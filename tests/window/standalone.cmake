# The standalone app's command line and its start without a display: answered before JUCE starts.
add_test(NAME standalone_command_line
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/standalone-command-line-test.sh $<TARGET_FILE:Morvel_Standalone> ${PROJECT_VERSION})
morvel_time_limit(standalone_command_line 120)
