# The offline generator of the band-limited step tables in resources/data (not part of the
# plug-in; run by hand when the tables must be made again):
#   morvel_generate_minblep <source>/resources/data
find_package(Threads REQUIRED)
add_executable(morvel_generate_minblep
    ${CMAKE_CURRENT_LIST_DIR}/minblep/GenerateMinBlep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/minblep/MinBlepGenerator.cpp)
target_include_directories(morvel_generate_minblep PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_features(morvel_generate_minblep PRIVATE cxx_std_17)
target_link_libraries(morvel_generate_minblep PRIVATE Threads::Threads)
