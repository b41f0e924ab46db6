# Libraries the host layer links: the module loader opens modules with dlopen, and survey data
# files on disk are SQLite databases (host/store/).
find_package(SQLite3 REQUIRED)
target_link_libraries(TavHostR PRIVATE ${CMAKE_DL_LIBS} SQLite::SQLite3)
