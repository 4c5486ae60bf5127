# Start-up objects of the library. A static library drops objects that nothing
# references, so the start-up is given to programs as object libraries that
# they link directly: mv_startup (plain start-up).
add_library(mv_startup OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/src/startup/startup_objects.cpp")
target_link_libraries(mv_startup PUBLIC mvlib)

