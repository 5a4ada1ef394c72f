# Two users' settings locks; a process of its own, since the test becomes other users in
# forked children, which must not inherit a lock that an earlier test opened as root.
morvel_add_tests(settings_lock_tests LINKS morvel_services SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsLockTest.cpp)
