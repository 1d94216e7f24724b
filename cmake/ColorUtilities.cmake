# The colour library's ES modules that scripts/fetch_npm.sh verified and unpacked outside the tree.
# They are built into the client as resources (":/color_utilities/...") and run in QuickJS.
set(COLOR_UTILITIES_DIR "${QUORVEL_DEPS_CACHE}/color_utilities" CACHE PATH "Verified colour library modules")
if(NOT EXISTS "${COLOR_UTILITIES_DIR}/.verified")
  message(FATAL_ERROR "Colour library missing in ${COLOR_UTILITIES_DIR}: run scripts/bootstrap.sh")
endif()
file(GLOB_RECURSE COLOR_UTILITIES_MODULES "${COLOR_UTILITIES_DIR}/*.js")
# The verified tarball's digest names the library's version: schemes kept on disk are keyed by it.
file(READ "${COLOR_UTILITIES_DIR}/.verified" COLOR_UTILITIES_INTEGRITY)
string(STRIP "${COLOR_UTILITIES_INTEGRITY}" COLOR_UTILITIES_INTEGRITY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${COLOR_UTILITIES_DIR}/.verified")

# quorvel_embed_color_utilities(<target>): adds the modules to target's resources and their version to its
# include path (color_utilities_version.h).
function(quorvel_embed_color_utilities target)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/color_utilities_version")
  file(CONFIGURE OUTPUT "${dir}/color_utilities_version.h"
    CONTENT "#pragma once\n#define QUORVEL_COLOR_UTILITIES_VERSION \"${COLOR_UTILITIES_INTEGRITY}\"\n")
  target_include_directories(${target} PRIVATE "${dir}")
  qt_add_resources(${target} color_utilities
    PREFIX "/color_utilities"
    BASE "${COLOR_UTILITIES_DIR}"
    FILES ${COLOR_UTILITIES_MODULES})
endfunction()
