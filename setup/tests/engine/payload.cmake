# Payload archives of the reader's tests, written by the packer at build time
# and embedded in the test program as resources of type 260.
if(TARGET setup_engine_tests)
  set(fixture_dir "${CMAKE_CURRENT_BINARY_DIR}/payload_fixtures")
  mv_add_payload(payload_fixture_basic OUTPUT "${fixture_dir}/basic.bz2"
    MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/payload_fixtures/basic.txt")
  mv_add_payload(payload_fixture_basic_fast OUTPUT "${fixture_dir}/basic-1.bz2" LEVEL 1
    MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/payload_fixtures/basic.txt")
  mv_add_payload(payload_fixture_inline OUTPUT "${fixture_dir}/inline.bz2"
    ENTRIES tests/engine/payload_fixtures/files/readme.txt "<InstallPath>\\Docs" normal
            tests/engine/payload_fixtures/files/orvanta.exe "<InstallPath>" program)
  set(rc "${fixture_dir}/payload_fixtures.rc")
  file(CONFIGURE OUTPUT "${rc}" CONTENT
"201 260 \"${fixture_dir}/basic.bz2\"
202 260 \"${fixture_dir}/basic-1.bz2\"
203 260 \"${fixture_dir}/inline.bz2\"
301 10 \"${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/payload_fixtures/files/readme.txt\"
302 10 \"${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/payload_fixtures/files/orvanta.exe\"
303 10 \"${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/payload_fixtures/files/uninstall.exe\"
304 10 \"${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/payload_fixtures/files/texture.bin\"
")
  set_source_files_properties("${rc}" PROPERTIES
    OBJECT_DEPENDS "${fixture_dir}/basic.bz2;${fixture_dir}/basic-1.bz2;${fixture_dir}/inline.bz2")
  target_sources(setup_engine_tests PRIVATE "${rc}")
  add_dependencies(setup_engine_tests payload_fixture_basic payload_fixture_basic_fast payload_fixture_inline)
endif()
