# Libraries the host layer links. Survey data files on disk are SQLite databases (host/store/).
find_package(SQLite3 REQUIRED)
target_link_libraries(TavHostR PRIVATE SQLite::SQLite3)
