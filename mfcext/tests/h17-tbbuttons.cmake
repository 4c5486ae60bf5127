# The toolbar-button tests need the host program's texts (label pattern 32229).
if(TARGET mfcext_tests)
  target_sources(mfcext_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/tb_buttons.rc")
endif()
