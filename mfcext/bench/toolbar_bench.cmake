# Benchmark of stored toolbar layouts (not a test): toolbar_bench.exe loads
# layouts of many control buttons, works them and tears them down, and prints
# the seconds of each step (scripts/bench.sh runs it):
#   cmake --build --preset win64 --target toolbar_bench
#   tools/wine-run build/win64/mfcext/toolbar_bench.exe
add_executable(toolbar_bench "${CMAKE_CURRENT_SOURCE_DIR}/bench/toolbar_bench.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/bench/toolbar_bench.rc")
target_include_directories(toolbar_bench PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/bench")
target_link_libraries(toolbar_bench PRIVATE mfcext)
target_link_options(toolbar_bench PRIVATE -municode)
