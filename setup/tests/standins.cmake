# Stand-ins that the engine's and the application's tests load or run: the
# DirectX setup library variants and the product's program in several
# versions. The tests find them relative to their own executable.
foreach(t setup_engine_tests setup_app_tests)
  if(TARGET ${t})
    file(RELATIVE_PATH app_standin_dir "${CMAKE_CURRENT_BINARY_DIR}" "${PROJECT_BINARY_DIR}/standin")
    target_compile_definitions(${t} PRIVATE SETUP_TEST_STANDIN_DIR=L"${app_standin_dir}")
    add_dependencies(${t}
      dsetup_standard dsetup_rev902 dsetup_restart dsetup_failing dsetup_noversion
      dsetup_versionfails dsetup_nocallback dsetup_nosetupw dsetup_imports
      dsetup_dependency_planted_dependency
      orvanta_program orvanta_program_7_12_2_2 orvanta_program_7_13 orvanta_program_7_12_1_9
      orvanta_program_noversion orvanta_uninstaller)
  endif()
endforeach()
