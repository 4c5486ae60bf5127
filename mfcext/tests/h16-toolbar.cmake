# Resources of the toolbar tests.
if(TARGET mfcext_tests)
  target_sources(mfcext_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/toolbar_test.rc")
endif()
