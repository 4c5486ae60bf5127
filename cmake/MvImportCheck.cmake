# mv_check_imports(name TARGETS...) - a step of the default build that reads the
# import tables of the targets' files and fails when one of them imports a DLL
# that Windows may take from the program's own folder (tools/check-imports.sh).
# It runs again whenever one of the files is linked again.
set(MV_CHECK_IMPORTS "${CMAKE_CURRENT_LIST_DIR}/../tools/check-imports.sh")
function(mv_check_imports name)
  set(files)
  foreach(t ${ARGN})
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}.checked")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND bash "${MV_CHECK_IMPORTS}" "${CMAKE_OBJDUMP}" ${files}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${ARGN} "${MV_CHECK_IMPORTS}"
    COMMENT "Checking the import tables of ${ARGN}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${stamp}")
endfunction()
