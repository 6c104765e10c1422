# The search window's keystroke and start through the real windows, beside SQLite's query, on
# the shipped Irsz and on the generated table component_keystroke_bench keeps in
# keystroke_tables/. Needs the windows (not an engine-only build) and SQLite.
if(TARGET kodvar_windows AND SQLite3_FOUND)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(window_keystroke_bench window_keystroke_bench.cpp keystroke_table.cpp versus_sqlite/postal_rows.cpp
                 versus_sqlite/sqlite_side.cpp)
  target_include_directories(window_keystroke_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(window_keystroke_bench PRIVATE kodvar_windows Qt6::Test benchmark::benchmark
                        SQLite::SQLite3)
  target_compile_definitions(window_keystroke_bench PRIVATE QRN_BENCH_IRSZ_DIR="${PROJECT_BINARY_DIR}/data"
                             QRN_BENCH_TABLE_CACHE="${CMAKE_CURRENT_BINARY_DIR}/keystroke_tables")
  add_dependencies(window_keystroke_bench irsz_table)
endif()
