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

# Copies of the setup program as built, each with a payload of its own in
# place of the program's (and extra sources): setup_program_variant(<name>
# <payload target> <payload file> <output folder> [sources...]).
get_target_property(program_sources setup_program SOURCES)
get_target_property(program_libs setup_program LINK_LIBRARIES)
get_target_property(program_copts setup_program COMPILE_OPTIONS)
get_target_property(program_lopts setup_program LINK_OPTIONS)
list(REMOVE_ITEM program_libs setup_payload_resource)
function(setup_program_variant name payload_target payload_file folder)
  get_filename_component(payload_dir "${payload_file}" DIRECTORY)
  add_library(${name}_payload OBJECT "${PROJECT_SOURCE_DIR}/res/payload/payload.rc")
  target_include_directories(${name}_payload PRIVATE "${payload_dir}")
  set_source_files_properties("${PROJECT_SOURCE_DIR}/res/payload/payload.rc" TARGET_DIRECTORY ${name}_payload
    PROPERTIES OBJECT_DEPENDS "${payload_file}")
  add_dependencies(${name}_payload ${payload_target})
  set(sources ${program_sources})
  list(TRANSFORM sources REPLACE "setup_payload_resource" "${name}_payload")
  add_executable(${name} WIN32 ${sources} ${ARGN})
  if(NOT sources MATCHES "${name}_payload")
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}_payload>)
  endif()
  target_link_libraries(${name} PRIVATE ${program_libs})
  if(program_copts)
    target_compile_options(${name} PRIVATE ${program_copts})
  endif()
  if(program_lopts)
    target_link_options(${name} PRIVATE ${program_lopts})
  endif()
  set_target_properties(${name} PROPERTIES OUTPUT_NAME Setup RUNTIME_OUTPUT_DIRECTORY "${folder}")
endfunction()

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
setup_program_variant(setup_program_damaged setup_damaged_payload "${damaged_dir}/payload.bz2"
  "${CMAKE_CURRENT_BINARY_DIR}/damaged")

# The kill tests' copy: the sample product and about 8 MB of mixed files of
# the benchmark's kinds (so that an installation can be stopped in the
# middle of its files), and the seam that ends the program at a chosen
# point (tests/e2e/kill_point.cpp).
if(NOT MV_PRODUCT_MANIFEST)
  set(kill_dir "${CMAKE_CURRENT_BINARY_DIR}/kill_payload")
  set(sample_manifest "${PROJECT_BINARY_DIR}/standin/product/payload/sample.manifest")
  add_custom_command(OUTPUT "${kill_dir}/manifest.txt"
    COMMAND "${MV_PYTHON3}" "${PROJECT_SOURCE_DIR}/tools/make_bench_payload.py" "${kill_dir}"
            --megabytes 8 --prepend "${sample_manifest}"
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/make_bench_payload.py" "${sample_manifest}"
    COMMENT "Writing the kill tests' payload files"
    VERBATIM)
  mv_add_payload(setup_kill_payload OUTPUT "${kill_dir}/payload.bz2" MANIFEST "${kill_dir}/manifest.txt")
  add_dependencies(setup_kill_payload orvanta_program orvanta_uninstaller dsetup_standard)
  setup_program_variant(setup_program_killable setup_kill_payload "${kill_dir}/payload.bz2"
    "${CMAKE_CURRENT_BINARY_DIR}/killable" "${e2e_src}/kill_point.cpp")
  target_include_directories(setup_program_killable PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/wizard/include")
endif()

# The stock-security scenarios' copy: the sample product, and the seam that
# makes every folder on the installation's road read as a stock Windows
# gives it (tests/e2e/stock_security_seam.cpp), since Wine keeps no DACL.
setup_program_variant(setup_program_stock_security orvanta_payload "${MV_SETUP_PAYLOAD_FILE}"
  "${CMAKE_CURRENT_BINARY_DIR}/stock_security" "${e2e_src}/stock_security_seam.cpp")
target_include_directories(setup_program_stock_security PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/engine")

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
target_include_directories(setup_e2e_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_compile_definitions(setup_e2e_tests PRIVATE
  E2E_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
  E2E_BUILD_ROOT="${PROJECT_BINARY_DIR}")
add_dependencies(setup_e2e_tests setup_program setup_program_damaged wizard_driver_program
  orvanta_program orvanta_program_7_13 orvanta_program_7_12_1_9 orvanta_uninstaller
  setup_planted_dll setup_imports_bcrypt setup_program_stock_security)
if(TARGET setup_program_killable)
  add_dependencies(setup_e2e_tests setup_program_killable)
endif()

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # Each scenario runs in a Wine session of its own (build/<preset>/e2e-<case>:
  # prefix, Xvfb, desktop), which the one command starts, and ends with every
  # process of its prefix once the scenario is over (scripts/e2e-session.sh
  # run). So the scenarios run side by side, and none leaves anything running
  # that would keep its output open.
  set(e2e_cases
    NewerVersionKeepsNextDisabled
    PageTextsInThreeLanguages
    FastFirstInstallation
    CustomInstallationElsewhereWithoutDesktopShortcut
    ReinstallationAsksBeforeLeaving
    UpdateFromAnOlderVersion
    DamagedPayloadRollsEverythingBack
    PlantedDllsStayUnloaded
    DriverNoticesAProgramThatEnded
    DriverEndsWhatTheProgramStarted
    StockFolderSecurityFastInstallation
    StockFolderSecurityCustomInstallationOnAnotherDrive
    StockFolderSecurityRefusesFoldersOthersMayChange
    StockFolderSecurityCustomInstallationInProgramData
    StockFolderSecurityRefusesSharedFoldersOthersMayChange)
  # Scenarios that change the machine in ways an installation on it would not
  # (an installation ended from outside, links planted by a user).
  set(own_prefix_cases PlantedLinksAreRefused PlantedLogBesideTheSetupProgramIsIgnored)
  if(TARGET setup_program_killable)
    list(APPEND own_prefix_cases
      KillDuringAFreshExtraction
      KillDuringTheExtractionOverAnInstallation
      KillBetweenTheExtractionAndTheRegistryEntry
      KillAtTenPointsOfTheExtraction
      KillInsideAGroupOfFiles
      KillBetweenTheRegistryEntryAndTheCommit
      CommitGoesIntoTheFolderThatWasChecked
      KeptFileBelowALinkPutInMeanwhileIsRefused
      RollbackThroughALinkPutInMeanwhileLeavesItAndHoldsBackNothing
      HeldFileIsPutBackByALaterStart
      ReplacedFileBelowALinkIsNotSaved
      InstallationFolderBelowALinkIsRefused
      NamesThatAUserTookAtTheFormerPartialNamesStopNothing
      ReadOnlyAttributeIsNeverChangedThroughAnotherName
      UpdateOverAFileWithAnotherNameSucceeds
      MissingSharedFolderMadeALinkIsNamedAndNothingIsMadeThere
      CustomFolderAndItsParentStayTheCheckedOnes
      FolderPutAtAnExamplesNameIsNeitherSavedNorFollowed
      PrivateFolderIsClearedWithoutFollowingALinkPutInIt
      BackupThatAUsersProgramHoldsGoesBackOrIsNamed
      KeptBackupIsNamedAtEveryStartUntilItIsGone)
  endif()
  function(e2e_scenario suite case timeout)
    add_test(NAME setup_e2e.${case}
      COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/e2e-session.sh" run "${PROJECT_BINARY_DIR}/e2e-${case}"
        $<TARGET_FILE:wizard_driver_program> $<TARGET_FILE:setup_e2e_tests> --gtest_filter=${suite}.${case})
    # A scenario keeps a Wine process and Setup.exe busy, with the installation's
    # decoding threads: two of the run's processors.
    set_tests_properties(setup_e2e.${case} PROPERTIES TIMEOUT ${timeout} PROCESSORS 2)
  endfunction()
  foreach(case ${e2e_cases})
    e2e_scenario(SetupE2e ${case} 420)
  endforeach()
  foreach(case ${own_prefix_cases})
    e2e_scenario(SetupE2eOwnPrefix ${case} 900)
  endforeach()
  # The session ends what a scenario leaves running.
  add_test(NAME setup_e2e.session_ends_what_its_program_left
    COMMAND bash "${e2e_src}/session_test.sh" "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/e2e-session-test"
      $<TARGET_FILE:wizard_driver_program>)
  set_tests_properties(setup_e2e.session_ends_what_its_program_left PROPERTIES TIMEOUT 180)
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
