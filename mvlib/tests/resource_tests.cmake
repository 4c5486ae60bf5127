# Resource lookups: a test program with its own string table, and a
# resource-only language module that the tests make the language's module.
add_library(mv_test_language SHARED "${CMAKE_CURRENT_SOURCE_DIR}/tests/resources/language_dll.c"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/resources/language_dll.rc")
set_target_properties(mv_test_language PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
target_link_libraries(mv_test_language PRIVATE mv_settings)

mv_add_test(mvlib_resource_tests
  SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/tests/resources/resource_cases.cpp"
          "${CMAKE_CURRENT_SOURCE_DIR}/tests/resources/program.rc"
          $<TARGET_OBJECTS:mv_lib_resources>
  LIBS mvlib)
if(TARGET mvlib_resource_tests)
  add_dependencies(mvlib_resource_tests mv_test_language)
endif()

# A program without the library's string tables: what missing texts give.
mv_add_test(mvlib_bare_tests SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/tests/resources/bare_cases.cpp" LIBS mvlib)
