# The install sequence run in-process on the install page. A program of its
# own: it links the setup's one application object, which the engine's other
# tests do without. It installs the product stand-ins and the DirectX setup
# stand-in, found relative to the test program. Its cases share the machine's
# product key, desktop shortcut and shared folder, so they run one after the
# other in one process.
if(TARGET setup_app)
  mv_add_test(install_sequence_tests
    SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/tests/wizard/sequence_test.cpp"
            $<TARGET_OBJECTS:mv_lib_resources> $<TARGET_OBJECTS:setup_resources>
    LIBS setup_app WHOLE)
  if(TARGET install_sequence_tests)
    file(RELATIVE_PATH standin_dir "${CMAKE_CURRENT_BINARY_DIR}" "${PROJECT_BINARY_DIR}/standin")
    target_compile_definitions(install_sequence_tests PRIVATE SETUP_TEST_STANDIN_DIR=L"${standin_dir}")
    target_include_directories(install_sequence_tests PRIVATE
      "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}/tests/engine")
    add_dependencies(install_sequence_tests dsetup_standard orvanta_program orvanta_uninstaller)
  endif()
endif()
