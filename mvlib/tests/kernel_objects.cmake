# Child program of the kernel-object tests, started by mvlib_tests from its
# own folder.
if(MV_BUILD_TESTS)
  add_executable(mvlib_kernel_child "${CMAKE_CURRENT_SOURCE_DIR}/tests/kernel_objects_child.cpp")
  target_link_libraries(mvlib_kernel_child PRIVATE mv_settings mvlib ${MV_SYSTEM_LIBS})
  add_dependencies(mvlib_tests mvlib_kernel_child)
endif()
