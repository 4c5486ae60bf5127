# Stand-ins that the application's tests load or run: the DirectX setup
# library variants and the product's program in several versions. The tests
# find them relative to their own executable.
if(TARGET setup_engine_tests)
  file(RELATIVE_PATH app_standin_dir "${CMAKE_CURRENT_BINARY_DIR}" "${PROJECT_BINARY_DIR}/standin")
  target_compile_definitions(setup_engine_tests PRIVATE SETUP_TEST_STANDIN_DIR=L"${app_standin_dir}")
  add_dependencies(setup_engine_tests
    dsetup_standard dsetup_rev902 dsetup_restart dsetup_failing dsetup_nosetup
    orvanta_program orvanta_program_7_12_2_2 orvanta_program_7_13 orvanta_program_7_12_1_9
    orvanta_program_noversion orvanta_uninstaller)
endif()
