# Tests: GoogleTest executables run under Wine through the cross-compiling
# emulator (tools/wine-run). The i686 build compiles its tests but cannot run
# them on these machines, so tests are only registered when an emulator is set.
include(GoogleTest)
enable_testing()
option(MV_BUILD_TESTS "Build the tests" ON)

# mv_add_test(name SOURCES... [LIBS...] [RC file.rc...] [OWN_MAIN] [WHOLE] [LOCKED filter])
#   OWN_MAIN: the sources define main() themselves (else gmock's main is linked).
#   WHOLE:    run the executable as one test instead of one test per case.
#   LOCKED:   a GoogleTest filter of the cases that share machine state (the
#             focus of the desktop, a registry key) and so run one at a time;
#             the other cases still run in parallel.
function(mv_add_test name)
  cmake_parse_arguments(A "OWN_MAIN;WHOLE" "LOCKED" "SOURCES;LIBS;RC" ${ARGN})
  if(NOT MV_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES} ${A_RC})
  if(A_OWN_MAIN)
    set(gmain GTest::gmock)
  else()
    set(gmain GTest::gmock_main)
  endif()
  target_link_libraries(${name} PRIVATE mv_settings ${A_LIBS} ${gmain} GTest::gtest ${MV_SYSTEM_LIBS})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    if(A_WHOLE)
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    elseif(A_LOCKED)
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        TEST_FILTER "${A_LOCKED}" PROPERTIES TIMEOUT 300 RESOURCE_LOCK ${name}_shared_state)
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        TEST_FILTER "-${A_LOCKED}" PROPERTIES TIMEOUT 300)
    else()
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()
