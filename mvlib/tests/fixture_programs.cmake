# Exit clean-up of the window-subclass registry: a program of its own, since
# the clean-up runs only when the process ends.
mv_add_test(mvlib_subclass_exit_tests SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/subclass_exit.cpp"
  LIBS mvlib OWN_MAIN WHOLE)

# A DLL that the safe DLL search must not pick up from the current folder.
if(TARGET mvlib_tests)
  add_library(mv_planted_probe SHARED "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/planted_probe.cpp")
  target_link_libraries(mv_planted_probe PRIVATE mv_settings)
  set_target_properties(mv_planted_probe PROPERTIES PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/fixtures")
  add_dependencies(mvlib_tests mv_planted_probe)
endif()
