# The setup program's own resources (texts, dialogs, icons, bitmaps, manifest,
# version block), linked into the setup program and its tests.

# The maker's contact details: settings of the build, shown in the About box
# and written to the product's Uninstall entry.
set(MV_MAKER_WEB_ADDRESS "https://www.morvane.example" CACHE STRING "The maker's web address")
set(MV_MAKER_TELEPHONE "+1 555 0100" CACHE STRING "The maker's support telephone number")
set(MV_MAKER_FAX "+1 555 0101" CACHE STRING "The maker's fax number")
set(MV_MAKER_EMAIL "support@morvane.example" CACHE STRING "The maker's e-mail address")
set(MV_MAKER_POSTAL_ADDRESS "Morvane\\n1 Example Road\\nExample City" CACHE STRING "The maker's postal address (lines separated by \\n)")
set(MV_MAKER_COPYRIGHT "Copyright (C) Morvane" CACHE STRING "Default copyright line of the About box")
configure_file("${PROJECT_SOURCE_DIR}/cmake/mv_maker.h.in" "${PROJECT_BINARY_DIR}/generated/mv_maker.h")
add_library(setup_settings INTERFACE)
target_include_directories(setup_settings INTERFACE "${PROJECT_BINARY_DIR}/generated")

file(GLOB setup_rc CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/setup/*.rc")
add_library(setup_resources OBJECT ${setup_rc})
target_include_directories(setup_resources PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/setup" "${PROJECT_BINARY_DIR}/generated")

# The payload archive as a resource (type 260, id 134), for the setup program.
# Made from the product's files by standin/product (or MV_PRODUCT_MANIFEST).
add_library(setup_payload_resource OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/payload/payload.rc")
get_filename_component(payload_dir "${MV_SETUP_PAYLOAD_FILE}" DIRECTORY)
target_include_directories(setup_payload_resource PRIVATE "${payload_dir}")
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/payload/payload.rc" PROPERTIES OBJECT_DEPENDS "${MV_SETUP_PAYLOAD_FILE}")
add_dependencies(setup_payload_resource orvanta_payload)
