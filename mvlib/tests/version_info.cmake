# Version-information fixtures: one small program per version block, each
# reporting what mv::version_info makes of its own block (see probe.cpp).
# They land next to mvlib_tests in version_fixtures/.
if(TARGET mvlib_tests)
  set(fixture_dir "${CMAKE_CURRENT_BINARY_DIR}/version_fixtures")
  foreach(name setup_like ansi_only multi_translation no_fixed prerelease private_debug
               masked_flags family2_special family2_plain family1_special family1_plain no_version)
    set(target mvlib_version_fixture_${name})
    add_executable(${target} "${CMAKE_CURRENT_SOURCE_DIR}/tests/version_fixtures/probe.cpp"
                             "${CMAKE_CURRENT_SOURCE_DIR}/tests/version_fixtures/${name}.rc")
    target_link_libraries(${target} PRIVATE mvlib mv_settings ${MV_SYSTEM_LIBS})
    target_link_options(${target} PRIVATE -municode)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY "${fixture_dir}")
    add_dependencies(mvlib_tests ${target})
  endforeach()
endif()
