# The setup program: the engine, the framework and the setup's resources.
add_executable(setup_program WIN32 "${CMAKE_CURRENT_SOURCE_DIR}/program/setup_main.cpp"
  $<TARGET_OBJECTS:setup_resources> $<TARGET_OBJECTS:mv_lib_resources>
  $<TARGET_OBJECTS:setup_payload_resource>)
target_compile_options(setup_program PRIVATE -municode)
target_link_options(setup_program PRIVATE -municode)
target_link_libraries(setup_program PRIVATE mv_settings setup_app ${MV_SYSTEM_LIBS})
set_target_properties(setup_program PROPERTIES OUTPUT_NAME Setup)
# The library's start-up objects run ahead of the application object.
if(TARGET mv_mfc_startup)
  target_link_libraries(setup_program PRIVATE mv_mfc_startup)
endif()
# No DLL is searched outside the system folder from the first instruction on.
target_link_libraries(setup_program PRIVATE mv_dll_search_restriction)
# The shipped program carries no debug information; it is kept beside it in
# Setup.exe.debug, which a debugger finds through the program's debug link.
add_custom_command(TARGET setup_program POST_BUILD
  COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:setup_program>" "$<TARGET_FILE:setup_program>.debug"
  COMMAND "${CMAKE_STRIP}" --strip-debug --strip-unneeded "$<TARGET_FILE:setup_program>"
  COMMAND "${CMAKE_OBJCOPY}" --add-gnu-debuglink=$<TARGET_FILE_NAME:setup_program>.debug "$<TARGET_FILE:setup_program>"
  WORKING_DIRECTORY "$<TARGET_FILE_DIR:setup_program>"
  VERBATIM)
