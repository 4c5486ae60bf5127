# Exit clean-up of the window-subclass registry: a program of its own, since
# the clean-up runs only when the process ends.
mv_add_test(mvlib_subclass_exit_tests SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/subclass_exit.cpp"
  LIBS mvlib OWN_MAIN WHOLE)
