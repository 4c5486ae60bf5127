# Start-up objects of the library. A static library drops objects that nothing
# references, so the start-up is given to programs as object libraries that
# they link directly: mv_startup (plain start-up) or mv_mfc_startup (the same
# objects and the MFC flavour's; an object library's objects do not pass on to
# the targets that link it, so it names both sources itself).
add_library(mv_startup OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/src/startup/startup_objects.cpp")
target_link_libraries(mv_startup PUBLIC mvlib)

add_library(mv_mfc_startup OBJECT
  "${CMAKE_CURRENT_SOURCE_DIR}/src/startup/startup_objects.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/startup/mfc_startup_objects.cpp")
target_link_libraries(mv_mfc_startup PUBLIC mvlib)

# The DLL search restriction of the executables the build ships (Setup.exe and
# the product's programs), ahead of every static constructor. It depends on
# nothing else of the library.
add_library(mv_dll_search_restriction OBJECT
  "${CMAKE_CURRENT_SOURCE_DIR}/src/startup/dll_search_restriction.cpp")
target_link_libraries(mv_dll_search_restriction PRIVATE mv_settings)
