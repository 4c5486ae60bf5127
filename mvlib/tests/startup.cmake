# Start-up probes: small programs that take the library's start-up, one per
# outcome, run as child processes by startup_test.cpp.
if(MV_BUILD_TESTS)
  set(mv_probe_dir "${CMAKE_CURRENT_SOURCE_DIR}/tests/startup")
  function(mv_startup_probe name)
    cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:mv_lib_resources>)
    target_include_directories(${name} PRIVATE "${mv_probe_dir}")
    target_link_libraries(${name} PRIVATE mv_settings ${P_LIBS} mvlib ${MV_SYSTEM_LIBS})
    add_dependencies(mvlib_tests ${name})
  endfunction()
  mv_startup_probe(mv_probe_appid SOURCES "${mv_probe_dir}/probe_main.cpp" "${mv_probe_dir}/probe_appid.rc" LIBS mv_startup)
  mv_startup_probe(mv_probe_product SOURCES "${mv_probe_dir}/probe_main.cpp" "${mv_probe_dir}/probe_product.rc" LIBS mv_startup)
  mv_startup_probe(mv_probe_stem SOURCES "${mv_probe_dir}/probe_main.cpp" "${mv_probe_dir}/comctl6.rc" LIBS mv_startup)
  # The same program under another name, so that its test, which may run at
  # the same time as the one above, counts its own running copies.
  mv_startup_probe(mv_probe_locale SOURCES "${mv_probe_dir}/probe_main.cpp" "${mv_probe_dir}/comctl6.rc" LIBS mv_startup)
  mv_startup_probe(mv_probe_nov6 SOURCES "${mv_probe_dir}/probe_main.cpp" LIBS mv_startup)
  mv_startup_probe(mv_probe_mfc SOURCES "${mv_probe_dir}/probe_mfc_main.cpp" "${mv_probe_dir}/probe_mfc.rc" LIBS mv_mfc_startup)
  mv_startup_probe(mv_probe_gate SOURCES "${mv_probe_dir}/probe_gate_main.cpp")
  mv_startup_probe(mv_probe_path_failure SOURCES "${mv_probe_dir}/probe_path_failure_main.cpp"
    "${mv_probe_dir}/comctl6.rc")
  # The DLL search restriction of the shipped programs, and the same probe without it.
  mv_startup_probe(mv_probe_dll_search SOURCES "${mv_probe_dir}/dll_search_probe.cpp"
    LIBS mv_dll_search_restriction)
  mv_startup_probe(mv_probe_dll_search_plain SOURCES "${mv_probe_dir}/dll_search_probe.cpp")

  # The library's test program loads the version 6 common controls (task
  # dialogs, and the start-up's own check) and carries an application icon
  # and a version block (the names its title tests compare with).
  target_sources(mvlib_tests PRIVATE "${mv_probe_dir}/comctl6.rc" "${mv_probe_dir}/test_icon.rc"
    "${mv_probe_dir}/test_version.rc")
  target_include_directories(mvlib_tests PRIVATE "${mv_probe_dir}")
endif()
