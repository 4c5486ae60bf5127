# Common settings for the project's own targets.

# Compile settings every target of ours gets.
add_library(mv_settings INTERFACE)
target_compile_definitions(mv_settings INTERFACE
  UNICODE _UNICODE NOMINMAX STRICT
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 _WIN32_IE=0x0A00 NTDDI_VERSION=0x0A000000)
target_compile_options(mv_settings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
target_link_options(mv_settings INTERFACE -static)

# System libraries the project links. None of a DLL that Windows would look for
# in the program's own folder first: version.dll, secur32.dll and bcrypt.dll
# are bound at run time from the system folder (mv/system_library.hpp).
set(MV_SYSTEM_LIBS comctl32 shlwapi shell32 ole32 oleaut32 uuid advapi32 user32 gdi32 msimg32 uxtheme)

# Resource compiler: Unicode, our include folders.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

# mv_library(name SOURCES... ) - a static library with include/ as its public headers.
function(mv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC mv_settings ${A_LIBS} ${MV_SYSTEM_LIBS})
endfunction()
