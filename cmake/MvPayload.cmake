# Payload archives: the setup program's embedded archive (resource type 260,
# id 134) and test fixtures, written at build time by tools/pack_payload.py,
# a host tool, so both Windows targets can make them on the build machine.
#
# mv_add_payload(<target> OUTPUT <file>
#                (MANIFEST <file> [BASE <dir>] | ENTRIES <source> <destination> <kind> ...)
#                [LEVEL <1-9>] [RAW] [ALL])
#
#   OUTPUT    the archive to write (relative: in the current binary folder).
#   MANIFEST  a manifest file, lines "source | destination | kind [| name]";
#             sources are relative to BASE (default: the manifest's folder).
#   ENTRIES   the entries inline, three values each; sources relative to the
#             current source folder (an empty entry needs a manifest line
#             "- | destination | kind | name").
#   LEVEL     bzip2 block size (default 9, as the shipped payload).
#   RAW       write the archive itself, without the bzip2 stream.
#   ALL       build it with the default target.
#
# <target> is a custom target that builds the file; the file's path is also
# stored in the target's property MV_PAYLOAD_FILE. To embed it:
#   134 260 "payload.bz2"      (in a .rc file compiled with -I<its folder>)
#   add_dependencies(<program> <target>) and OBJECT_DEPENDS on the .rc source.

find_program(MV_PYTHON3 NAMES python3 REQUIRED)
set(MV_PACK_PAYLOAD "${CMAKE_CURRENT_LIST_DIR}/../tools/pack_payload.py")
get_filename_component(MV_PACK_PAYLOAD "${MV_PACK_PAYLOAD}" ABSOLUTE)

function(mv_add_payload target)
  cmake_parse_arguments(P "RAW;ALL" "OUTPUT;MANIFEST;BASE;LEVEL" "ENTRIES" ${ARGN})
  if(NOT P_OUTPUT)
    message(FATAL_ERROR "mv_add_payload(${target}): OUTPUT is required")
  endif()
  if(P_MANIFEST AND P_ENTRIES)
    message(FATAL_ERROR "mv_add_payload(${target}): give MANIFEST or ENTRIES, not both")
  endif()
  get_filename_component(out "${P_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(args)
  if(P_ENTRIES)
    list(LENGTH P_ENTRIES n)
    math(EXPR rest "${n} % 3")
    if(NOT rest EQUAL 0)
      message(FATAL_ERROR "mv_add_payload(${target}): ENTRIES come in threes: source destination kind")
    endif()
    set(content "")
    set(sources)
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 3)
      math(EXPR j "${i} + 1")
      math(EXPR k "${i} + 2")
      list(GET P_ENTRIES ${i} src)
      list(GET P_ENTRIES ${j} dst)
      list(GET P_ENTRIES ${k} kind)
      get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND sources "${src}")
      string(APPEND content "${src} | ${dst} | ${kind}\n")
    endforeach()
    set(manifest "${out}.manifest")
    file(CONFIGURE OUTPUT "${manifest}" CONTENT "${content}" @ONLY)
  else()
    if(NOT P_MANIFEST)
      message(FATAL_ERROR "mv_add_payload(${target}): MANIFEST or ENTRIES is required")
    endif()
    get_filename_component(manifest "${P_MANIFEST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(sources)
    if(P_BASE)
      get_filename_component(base "${P_BASE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND args --base "${base}")
    endif()
  endif()
  if(P_LEVEL)
    list(APPEND args --level ${P_LEVEL})
  endif()
  if(P_RAW)
    list(APPEND args --raw)
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND "${MV_PYTHON3}" "${MV_PACK_PAYLOAD}" "${manifest}" -o "${out}" --depfile "${out}.d" ${args}
    DEPENDS "${manifest}" "${MV_PACK_PAYLOAD}" ${sources}
    DEPFILE "${out}.d"
    COMMENT "Packing payload ${P_OUTPUT}"
    VERBATIM)
  if(P_ALL)
    add_custom_target(${target} ALL DEPENDS "${out}")
  else()
    add_custom_target(${target} DEPENDS "${out}")
  endif()
  set_target_properties(${target} PROPERTIES MV_PAYLOAD_FILE "${out}")
endfunction()
