# Benchmark of the payload reader (not a test): payload_bench.exe extracts a
# payload of mixed files and decodes the same stream alone, and prints both
# throughputs. Its payload (about 110 MB of files) is made on demand:
#   cmake --build --preset win64 --target payload_bench_data
#   tools/wine-run build/win64/setup/payload_bench.exe build/win64/setup/payload_bench/payload.bz2
add_executable(payload_bench "${CMAKE_CURRENT_SOURCE_DIR}/bench/payload_bench.cpp")
target_link_libraries(payload_bench PRIVATE setup_engine)
target_link_options(payload_bench PRIVATE -municode)

set(bench_dir "${CMAKE_CURRENT_BINARY_DIR}/payload_bench")
add_custom_command(OUTPUT "${bench_dir}/manifest.txt"
  COMMAND "${MV_PYTHON3}" "${PROJECT_SOURCE_DIR}/tools/make_bench_payload.py" "${bench_dir}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/make_bench_payload.py"
  COMMENT "Writing the benchmark's payload files"
  VERBATIM)
mv_add_payload(payload_bench_data OUTPUT "${bench_dir}/payload.bz2" MANIFEST "${bench_dir}/manifest.txt")
