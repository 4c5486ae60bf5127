# The setup program's own resources (texts, dialogs, icons, bitmaps, manifest,
# version block, payload), linked into the setup program and its tests.
file(GLOB setup_rc CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/setup/*.rc")
add_library(setup_resources OBJECT ${setup_rc})
target_include_directories(setup_resources PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/setup" "${PROJECT_SOURCE_DIR}/standin/mfc/include")
