# Allocation counts of the code-page conversions (replaces operator new).
mv_add_test(mvlib_codepage_alloc_tests SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/tests/codepage_alloc.cpp" LIBS mvlib)
