# Benchmark of the install journal's file (not a test): journal_bench.exe
# installs a payload with the journal recording every file, with and without
# its journal file, and prints both times. With the payload reader's
# benchmark data:
#   cmake --build --preset win64 --target journal_bench payload_bench_data
#   tools/wine-run build/win64/setup/journal_bench.exe build/win64/setup/payload_bench/payload.bz2
add_executable(journal_bench "${CMAKE_CURRENT_SOURCE_DIR}/bench/journal_bench.cpp")
target_link_libraries(journal_bench PRIVATE setup_engine)
target_link_options(journal_bench PRIVATE -municode)
