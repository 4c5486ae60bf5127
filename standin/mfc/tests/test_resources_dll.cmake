# A resource-only DLL that tests use as the framework's resource handle.
add_library(afx_test_resources SHARED "${CMAKE_CURRENT_LIST_DIR}/test_resources_dll.c"
  "${CMAKE_CURRENT_LIST_DIR}/test_resources_dll.rc")
set_target_properties(afx_test_resources PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
target_include_directories(afx_test_resources PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/include")
target_link_libraries(afx_test_resources PRIVATE mv_settings)
if(TARGET mfc_standin_tests)
  add_dependencies(mfc_standin_tests afx_test_resources)
endif()
