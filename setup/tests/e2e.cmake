# End-to-end tests of the setup program: the wizard driver (a library and the
# WizardDriver program that scripts/run-setup.sh uses), a copy of the setup
# program with a damaged payload, and the scenarios, which run the real
# Setup.exe in a Wine prefix of their own (build/<preset>/e2e), one at a time.
if(NOT TARGET setup_program)
  return()
endif()

set(e2e_src "${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e")
add_library(wizard_driver STATIC "${e2e_src}/wizard_driver.cpp")
target_include_directories(wizard_driver PUBLIC "${e2e_src}")
target_link_libraries(wizard_driver PUBLIC mv_settings ${MV_SYSTEM_LIBS})

add_executable(wizard_driver_program "${e2e_src}/driver_main.cpp")
target_compile_options(wizard_driver_program PRIVATE -municode)
target_link_options(wizard_driver_program PRIVATE -municode)
target_link_libraries(wizard_driver_program PRIVATE wizard_driver)
set_target_properties(wizard_driver_program PROPERTIES OUTPUT_NAME WizardDriver)
if(NOT MV_BUILD_TESTS)
  return()
endif()

# The sample payload with a wrong CRC-32 on its third entry (the first two
# files are written, then the installation fails and is rolled back).
set(damaged_dir "${CMAKE_CURRENT_BINARY_DIR}/damaged_payload")
add_custom_command(OUTPUT "${damaged_dir}/payload.bz2"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${damaged_dir}"
  COMMAND "${MV_PYTHON3}" "${PROJECT_SOURCE_DIR}/tools/damage_payload.py" "${MV_SETUP_PAYLOAD_FILE}"
          -o "${damaged_dir}/payload.bz2" --entry 2
  DEPENDS "${MV_SETUP_PAYLOAD_FILE}" orvanta_payload "${PROJECT_SOURCE_DIR}/tools/damage_payload.py"
  COMMENT "Damaging a copy of the payload"
  VERBATIM)
add_custom_target(setup_damaged_payload DEPENDS "${damaged_dir}/payload.bz2")
add_library(setup_payload_damaged OBJECT "${PROJECT_SOURCE_DIR}/res/payload/payload.rc")
target_include_directories(setup_payload_damaged PRIVATE "${damaged_dir}")
set_source_files_properties("${PROJECT_SOURCE_DIR}/res/payload/payload.rc" TARGET_DIRECTORY setup_payload_damaged
  PROPERTIES OBJECT_DEPENDS "${damaged_dir}/payload.bz2")
add_dependencies(setup_payload_damaged setup_damaged_payload)

# The setup program as built, with the damaged payload in place of its own.
get_target_property(program_sources setup_program SOURCES)
get_target_property(program_libs setup_program LINK_LIBRARIES)
get_target_property(program_copts setup_program COMPILE_OPTIONS)
get_target_property(program_lopts setup_program LINK_OPTIONS)
list(TRANSFORM program_sources REPLACE "setup_payload_resource" "setup_payload_damaged")
list(REMOVE_ITEM program_libs setup_payload_resource)
add_executable(setup_program_damaged WIN32 ${program_sources})
if(NOT program_sources MATCHES "setup_payload_damaged")
  target_sources(setup_program_damaged PRIVATE $<TARGET_OBJECTS:setup_payload_damaged>)
endif()
target_link_libraries(setup_program_damaged PRIVATE ${program_libs})
if(program_copts)
  target_compile_options(setup_program_damaged PRIVATE ${program_copts})
endif()
if(program_lopts)
  target_link_options(setup_program_damaged PRIVATE ${program_lopts})
endif()
set_target_properties(setup_program_damaged PROPERTIES OUTPUT_NAME Setup
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/damaged")

# For the planted-DLL scenario: a DLL that leaves a mark when it is loaded, which
# the scenario copies beside the setup program under the names of system DLLs,
# and a program that imports bcrypt.dll, to show that such a copy does run in
# a program that imports the DLL it is named after.
set(planted_dir "${CMAKE_CURRENT_BINARY_DIR}/planted")
add_library(setup_planted_dll SHARED "${e2e_src}/planted_dll.cpp" "${e2e_src}/planted_dll.def")
target_link_libraries(setup_planted_dll PRIVATE mv_settings)
set_target_properties(setup_planted_dll PROPERTIES OUTPUT_NAME planted PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${planted_dir}" ARCHIVE_OUTPUT_DIRECTORY "${planted_dir}")
add_executable(setup_imports_bcrypt "${e2e_src}/imports_bcrypt.cpp")
target_compile_options(setup_imports_bcrypt PRIVATE -municode)
target_link_options(setup_imports_bcrypt PRIVATE -municode)
target_link_libraries(setup_imports_bcrypt PRIVATE mv_settings bcrypt)
set_target_properties(setup_imports_bcrypt PROPERTIES OUTPUT_NAME ImportsBcrypt
  RUNTIME_OUTPUT_DIRECTORY "${planted_dir}")

# The scenarios.
add_executable(setup_e2e_tests "${e2e_src}/setup_e2e_test.cpp")
target_link_libraries(setup_e2e_tests PRIVATE wizard_driver mv_boost GTest::gmock_main GTest::gtest ${MV_SYSTEM_LIBS})
target_compile_definitions(setup_e2e_tests PRIVATE
  E2E_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
  E2E_BUILD_ROOT="${PROJECT_BINARY_DIR}")
add_dependencies(setup_e2e_tests setup_program setup_program_damaged wizard_driver_program
  orvanta_program orvanta_program_7_13 orvanta_program_7_12_1_9 orvanta_uninstaller
  setup_planted_dll setup_imports_bcrypt)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(e2e_session "${PROJECT_BINARY_DIR}/e2e")
  add_test(NAME setup_e2e.session_start
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/e2e-session.sh" start "${e2e_session}" $<TARGET_FILE:wizard_driver_program>)
  add_test(NAME setup_e2e.session_stop
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/e2e-session.sh" stop "${e2e_session}")
  set_tests_properties(setup_e2e.session_start PROPERTIES FIXTURES_SETUP setup_e2e RESOURCE_LOCK setup_e2e TIMEOUT 120)
  set_tests_properties(setup_e2e.session_stop PROPERTIES FIXTURES_CLEANUP setup_e2e RESOURCE_LOCK setup_e2e TIMEOUT 60)
  set(e2e_cases
    NewerVersionKeepsNextDisabled
    PageTextsInThreeLanguages
    FastFirstInstallation
    CustomInstallationElsewhereWithoutDesktopShortcut
    ReinstallationAsksBeforeLeaving
    UpdateFromAnOlderVersion
    DamagedPayloadRollsEverythingBack
    PlantedDllsStayUnloaded
    DriverNoticesAProgramThatEnded)
  foreach(case ${e2e_cases})
    add_test(NAME setup_e2e.${case} COMMAND setup_e2e_tests --gtest_filter=SetupE2e.${case})
    set_tests_properties(setup_e2e.${case} PROPERTIES
      FIXTURES_REQUIRED setup_e2e RESOURCE_LOCK setup_e2e TIMEOUT 300
      ENVIRONMENT "MV_WINE_ENV=${e2e_session}/wine/env")
  endforeach()
  # Wine prefers the secur32.dll and bcrypt.dll planted beside the setup program
  # to its own, as Windows does (see the scenario for version.dll); the
  # programs that the test starts inherit this.
  set_property(TEST setup_e2e.PlantedDllsStayUnloaded APPEND PROPERTY
    ENVIRONMENT "MV_WINE_DLL_OVERRIDES=secur32,bcrypt=n,b")
endif()

# The build's import check refuses a program that imports bcrypt.dll.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME import_check.refuses_bcrypt_dll
    COMMAND bash "${MV_CHECK_IMPORTS}" "${CMAKE_OBJDUMP}" $<TARGET_FILE:setup_imports_bcrypt>)
  set_tests_properties(import_check.refuses_bcrypt_dll PROPERTIES
    PASS_REGULAR_EXPRESSION "ImportsBcrypt\\.exe imports bcrypt\\.dll")
endif()
