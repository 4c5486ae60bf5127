# Tests: GoogleTest executables run under Wine through the cross-compiling
# emulator (tools/wine-run). The i686 build compiles its tests but cannot run
# them on these machines, so tests are only registered when an emulator is set.
include(GoogleTest)
enable_testing()
option(MV_BUILD_TESTS "Build the tests" ON)

# mv_add_test(name SOURCES... [LIBS...] [RC file.rc...] [OWN_MAIN] [WHOLE] [LOCKED filter] [ALONE filter])
#   OWN_MAIN: the sources define main() themselves (else gmock's main is linked).
#   WHOLE:    run the executable as one test instead of one test per case.
#   LOCKED:   a GoogleTest filter of the cases that share machine state (a
#             registry key) and so run one at a time; the other cases still
#             run in parallel.
#   ALONE:    a GoogleTest filter of the cases that need the keyboard focus:
#             they run with no other test at all, since under Wine any other
#             process that activates a window takes the focus of this one;
#             and those that act on state that other tests' processes use
#             meanwhile.
#             Give these cases no LOCKED filter of their own.
function(mv_add_test name)
  cmake_parse_arguments(A "OWN_MAIN;WHOLE" "LOCKED;ALONE" "SOURCES;LIBS;RC" ${ARGN})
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
    elseif(A_LOCKED OR A_ALONE)
      # The cases of each group, and the others (a filter joins its
      # exclusions after one "-").
      set(others "")
      if(A_LOCKED)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
          TEST_FILTER "${A_LOCKED}" TEST_LIST ${name}_locked
          PROPERTIES TIMEOUT 300 RESOURCE_LOCK ${name}_shared_state)
        list(APPEND others "${A_LOCKED}")
      endif()
      if(A_ALONE)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
          TEST_FILTER "${A_ALONE}" TEST_LIST ${name}_alone
          PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
        list(APPEND others "${A_ALONE}")
      endif()
      list(JOIN others ":" others)
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        TEST_FILTER "-${others}" PROPERTIES TIMEOUT 300)
    else()
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()
